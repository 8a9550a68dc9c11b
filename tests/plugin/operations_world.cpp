/*
 * Drives the plug-in operations in-process for tests. SetUp prepares a soft key, the CMS fixtures
 * and the two component libraries, then resets the operations singleton. Call passes a form body
 * to RouteRequest and flattens the JSON answer into ordered name/value pairs, while the other
 * helpers write temporary files, run openssl through cmsworld::Tool and check SM2 SignedData
 * outside the service. Every Call goes to the one CPluginOperations instance, so a login made by
 * one call is still there for the next until Reset.
 */
#include "tests/plugin/operations_world.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/crypt/base64.h"
#include "platform/dispatch/dispatch.h"
#include "plugin/plugin_operations.h"
#include "plugin/request_routing.h"
#include "tests/control/cms/cms_world.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace opsworld {

// The steps run in order and stop at the first failure: key and installed libraries first, then
// the components. Reset comes last so that no login from an earlier test survives.
bool SetUp(const std::string& serial, bool rsa) {
  if (!softukey::CreateKey(2603, serial, rsa ? "--alg rsa" : "") || !cmsworld::InstallAll())
    return false;
  if (!platform::dispatch::LoadComponentLibrary(testenv::BinDir() + "/PKICOM.so") ||
      !platform::dispatch::LoadComponentLibrary(testenv::BinDir() + "/MakeSealV6.so"))
    return false;
  CPluginOperations::Instance().Reset();
  return true;
}

// Existing files are overwritten. A failure to create the folder is not reported separately; it
// shows up as a failed copy.
bool InstallComponents() {
  std::error_code ec;
  std::filesystem::create_directories(testenv::InstallDir(), ec);
  for (const char* name : {"PKICOM.so", "MakeSealV6.so"}) {
    std::filesystem::copy_file(testenv::BinDir() + "/" + name, testenv::InstallDir() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return true;
}

// The first member with that name wins. An absent name gives "", the same as an empty value, and
// Has tells the two apart.
std::string Answer::Get(const std::string& name) const {
  for (const auto& [n, v] : members)
    if (n == name) return v;
  return {};
}

bool Answer::Has(const std::string& name) const {
  for (const auto& m : members)
    if (m.first == name) return true;
  return false;
}

std::vector<std::string> Answer::Names() const {
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.first);
  return names;
}

// An answer that is not JSON leaves members empty but keeps raw. Every Get then returns "", and
// failure messages can still print the raw text.
Answer Call(const std::string& body) {
  Answer answer;
  answer.raw = RouteRequest(body.data(), body.size());
  cJSON* root = cJSON_Parse(answer.raw.c_str());
  if (!root) return answer;
  for (cJSON* item = root->child; item; item = item->next)
    answer.members.emplace_back(item->string, cJSON_IsString(item) ? item->valuestring : "?");
  cJSON_Delete(root);
  return answer;
}

// A case-sensitive substring test, so "Src" already matches any value containing "Srcdata".
bool ReadAsAnotherField(const std::string& value) {
  for (const char* key : {"label", "Pwd", "Src", "AuthType", "SerData", "certtype", "certType",
                          "sealType", "szExOid", "srcdata", "certpem", "keyin", "KeySN"})
    if (value.find(key) != std::string::npos) return true;
  return false;
}

std::vector<std::string> Names(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// Base64 that does not decode yields an empty file rather than an error, so the openssl command
// that reads the file fails instead.
std::string TempFile(const std::string& name, const std::string& data, bool base64) {
  std::string bytes = data;
  if (base64) {
    auto decoded = platform::crypt::Base64Decode(data);
    bytes = decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
  }
  return cmsworld::TempFile(name, bytes);
}

int Tool(const std::string& command, std::string* out) { return cmsworld::Tool(command, out); }

bool Sm2SignedDataVerifies(const std::string& base64, const std::string& certBase64,
                           std::string* why) {
  std::string file = TempFile("sm2.der", base64, true);
  std::string listing;
  if (Tool("openssl asn1parse -inform DER -in " + file, &listing) != 0) {
    *why = "asn1parse: " + listing;
    return false;
  }
  // All three identifiers must appear somewhere in the listing; the match is by text, not by
  // position.
  for (const char* oid : {"1.2.156.10197.6.1.4.2.2", ":sm3", "1.2.156.10197.1.301.1"}) {
    if (listing.find(oid) == std::string::npos) {
      *why = std::string("no ") + oid + " in\n" + listing;
      return false;
    }
  }
  // For the signed attributes and for the signature this holds the offset, the header length hl
  // and the content length l, as asn1parse prints them.
  long attrOffset = -1, attrHeader = 0, attrLength = 0, sigOffset = -1, sigHeader = 0, sigLength = 0;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    long offset, depth, header, length;
    // Lines that do not begin "offset:d=depth hl=.. l=..", such as dumps, are skipped.
    if (std::sscanf(line.c_str(), "%ld:d=%ld hl=%ld l=%ld", &offset, &depth, &header, &length) != 4)
      continue;
    // At depth 5, a [0] is the SignerInfo's signed attributes; the other [0] tags in the
    // SignedData sit at other depths.
    if (line.find("cont [ 0 ]") != std::string::npos && depth == 5)
      attrOffset = offset, attrHeader = header, attrLength = length;
    // Each OCTET STRING overwrites the previous one, so the one kept is the last in the file. That
    // is where a SignerInfo ends with its signature.
    if (line.find("OCTET STRING") != std::string::npos)
      sigOffset = offset, sigHeader = header, sigLength = length;
  }
  if (attrOffset < 0 || sigOffset < 0) {
    *why = "no signed attributes or signature in\n" + listing;
    return false;
  }
  std::string bytes = testenv::ReadFile(file);
  // The cut includes the tag and length header: hl + l bytes from the offset.
  std::string attributes = bytes.substr(attrOffset, attrHeader + attrLength);
  attributes[0] = 0x31;  // signed as a SET OF
  std::string attrFile = cmsworld::TempFile("attrs.der", attributes);
  // Only the OCTET STRING's content, the DER signature value, goes to pkeyutl, without its own
  // header.
  std::string sigFile = cmsworld::TempFile("sig.der", bytes.substr(sigOffset + sigHeader, sigLength));
  std::string cert = TempFile("signer.der", certBase64, true);
  std::string pub = testenv::TempDir() + "/signer.pub";
  std::string out;
  // Either failure leaves that tool's output as the reason; out is shared, so it holds whichever
  // command ran last.
  if (Tool("openssl x509 -inform DER -in " + cert + " -pubkey -noout -out " + pub, &out) != 0 ||
      Tool("openssl pkeyutl -verify -pubin -inkey " + pub + " -rawin -digest sm3 -in " + attrFile +
               " -sigfile " + sigFile + " -pkeyopt distid:1234567812345678",
           &out) != 0) {
    *why = out;
    return false;
  }
  return true;
}

}  // namespace opsworld
