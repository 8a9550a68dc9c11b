// The world the CMS engine's tests run in: the soft key's libraries and the
// key modules in the sandbox's system folder, the library lists, files in
// the temporary folder, and programs we did not write (openssl,
// pkcs11-tool, softhsm2-util).
#pragma once

#include <string>
#include <vector>

namespace cmsworld {

// The soft key's libraries (which also write GM_SKF.ini and P11_SKF.ini)
// and the three key modules, in the system folder.
bool InstallAll();
// Only the key modules.
bool InstallKeyModules();

// "GM_SKF.ini" or "P11_SKF.ini" naming these libraries in order.
void WriteLibraryList(const std::string& ini, const std::vector<std::string>& libraries);

// A file in the temporary folder; its host path.
std::string TempFile(const std::string& name, const std::string& data);

// Runs a shell command of the system; its exit code, the output in *out.
int Tool(const std::string& command, std::string* out = nullptr);

// The simulated CA's root certificates (host paths).
std::string RsaRoot();
std::string Sm2Root();

// A SoftHSM2 token "cms" (user PIN 123456) holding an RSA key pair and its
// self-signed certificate (subject CN=HSM Signer, digital signature and key
// encipherment) under id 01; its module copied into the system folder as
// softhsm2.so and named alone in P11_SKF.ini. The key's PEM in *keyPem.
bool SetUpSoftHsm(std::string* keyPem = nullptr, std::string* certPem = nullptr);

// A line of `openssl asn1parse`: offset, header length, length, depth and
// the line itself.
struct Asn1Node {
  long offset = 0, header = 0, length = 0, depth = 0;
  std::string what;
};
std::vector<Asn1Node> ParseAsn1Listing(const std::string& listing);

// Checks GM/T 0010 SignedData (PEM) with openssl alone: the identifiers of
// signedData, data, SM3 and SM2 signing; the signed attributes, cut out at
// asn1parse's offsets, verify with pkeyutl (SM2, SM3, the default identity)
// under `certPem`'s key; the message digest attribute is SM3 of `content`;
// the certificate verifies against the simulated SM2 root. Empty when all
// hold, else what did not.
std::string CheckSm2SignedData(const std::string& pem, const std::string& certPem,
                               const std::string& content);

inline constexpr const char* kUserPin = "774209";

}  // namespace cmsworld
