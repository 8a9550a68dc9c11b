// The world the plug-in operations run in for tests: a soft key plugged in,
// its vendor libraries and the key modules in the system folder, the key and
// seal components loaded, and requests routed as a listener routes them,
// their answers read back member by member.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace opsworld {

// Creates and plugs a soft key (SM2, or RSA with `rsa`), installs the
// libraries and loads the components; the operations start from a fresh
// state. False when any step failed.
bool SetUp(const std::string& serial, bool rsa = false);

// Copies the key and seal components into the install folder, where a
// Solvane process of the test looks for them.
bool InstallComponents();

// An answer's members in the order they came.
struct Answer {
  std::vector<std::pair<std::string, std::string>> members;
  std::string raw;
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;
  std::vector<std::string> Names() const;
};

// Routes one form body and reads the JSON answer.
Answer Call(const std::string& body);

// Whether the service would read a part "<key>=<value>" as another field:
// it takes a part for the first key text of its table that the part holds
// anywhere, and the keys tested before EncData and SerData ("label", "Pwd",
// "Src", ...) can turn up inside Base64. Random output (envelopes,
// signatures) does so now and then; tests make it again when it did.
bool ReadAsAnotherField(const std::string& value);

// The members' names, in order.
std::vector<std::string> Names(std::initializer_list<const char*> names);

// A file in the test's temporary folder holding `data` (Base64 decoded
// when `base64`); its host path.
std::string TempFile(const std::string& name, const std::string& data, bool base64 = false);

// Runs a shell command; its exit code, its output in *out.
int Tool(const std::string& command, std::string* out = nullptr);

// An SM2 PKCS#7 SignedData (Base64 DER) checked without our code: its
// GM/T 0010 identifiers in asn1parse's listing, its signed attributes and
// signature cut out at asn1parse's offsets and verified with pkeyutl (SM3,
// default identity) against the key of the certificate (Base64 DER). False
// with the reason in *why.
bool Sm2SignedDataVerifies(const std::string& base64, const std::string& certBase64,
                           std::string* why);

inline constexpr const char* kPin = "774209";

}  // namespace opsworld
