/*
 * Sets up the sandbox the CMS engine tests run in and wraps the outside tools they check with.
 * Modules are copied from the test build's library folder into the platform system folder, where
 * library lists are also written as INI profiles. SetUpSoftHsm builds a SoftHSM token with openssl
 * and pkcs11-tool and names it alone in the P11 list. ParseAsn1Listing turns asn1parse text into
 * offsets that CheckSm2SignedData uses to cut fields from the DER written by the same asn1parse
 * run.
 */
#include "tests/control/cms/cms_world.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/support/p11_module.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace cmsworld {

bool InstallKeyModules() {
  std::string system = platform::paths::SystemFolder();
  platform::paths::MakeDirs(system);
  // Stops at the first failure and leaves modules already copied in place. Error codes are used,
  // so the copy and rename never throw here.
  for (const char* name : {"gmEngine", "pkcs11_rsa_key", "capi"}) {
    // A copy and a rename: a module this process still has loaded keeps
    // its file.
    std::error_code ec;
    std::string target = system + "/" + name + ".so";
    std::filesystem::copy_file(testenv::LibDir() + "/" + name + ".so", target + ".tmp",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(target + ".tmp", target, ec);
    if (ec) return false;
  }
  return true;
}

// Short-circuits: the key modules are not installed if the soft key libraries fail.
bool InstallAll() { return softukey::InstallLibraries() && InstallKeyModules(); }

// The file is removed first so entries from a longer earlier list cannot linger. Devices count
// from 1: {"a.so", "b.so"} gives DeviceCount 2, Device_1 a.so and Device_2 b.so.
void WriteLibraryList(const std::string& ini, const std::vector<std::string>& libraries) {
  std::string file = platform::paths::Join(platform::paths::SystemFolder(), ini);
  std::filesystem::remove(file);
  platform::profile::WriteString(file, "DeviceCount", "DeviceCount",
                                 std::to_string(libraries.size()));
  for (size_t i = 0; i < libraries.size(); ++i)
    platform::profile::WriteString(file, "Device_" + std::to_string(i + 1), "DLLName",
                                   libraries[i]);
}

std::string TempFile(const std::string& name, const std::string& data) {
  std::string path = testenv::TempDir() + "/" + name;
  testenv::WriteFile(path, data);
  return path;
}

int Tool(const std::string& command, std::string* out) { return p11test::RunTool(command, out); }

std::string RsaRoot() { return platform::paths::OrvaRoot() + "/ca/root_rsa.crt"; }
std::string Sm2Root() { return platform::paths::OrvaRoot() + "/ca/root_sm2.crt"; }

bool SetUpSoftHsm(std::string* keyPem, std::string* certPem) {
  std::string dir = testenv::Root() + "/softhsm";
  platform::paths::MakeDirs(dir + "/tokens");
  testenv::WriteFile(dir + "/softhsm2.conf", "directories.tokendir = " + dir + "/tokens\n");
  // Exported with overwrite, so this process and the tools it runs use the token folder written
  // above.
  setenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").c_str(), 1);
  const std::string module = "/usr/lib/softhsm/libsofthsm2.so";
  std::string key = dir + "/key.pem", cert = dir + "/cert.pem", der = dir + "/cert.der";
  std::string tool = "pkcs11-tool --module " + module + " --login --pin 123456 ";
  // The chain stops at the first tool that fails. Key and certificate share id 01 and the label
  // signer so they pair on the token, and the certificate goes in as DER.
  if (Tool("softhsm2-util --init-token --free --label cms --pin 123456 --so-pin 12345678") != 0 ||
      Tool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
           " -subj /CN=HSM\\ Signer -days 30 -addext keyUsage=critical,digitalSignature,keyEncipherment") != 0 ||
      Tool("openssl x509 -in " + cert + " -outform DER -out " + der) != 0 ||
      Tool(tool + "--write-object " + key + " --type privkey --id 01 --label signer") != 0 ||
      Tool(tool + "--write-object " + der + " --type cert --id 01 --label signer") != 0)
    return false;
  std::error_code ec;
  std::string system = platform::paths::SystemFolder();
  platform::paths::MakeDirs(system);
  std::filesystem::copy_file(module, system + "/softhsm2.so",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  WriteLibraryList("P11_SKF.ini", {"softhsm2.dll"});
  if (keyPem) *keyPem = testenv::ReadFile(key);
  if (certPem) *certPem = testenv::ReadFile(cert);
  return true;
}

// Lines without all four fields are skipped. sscanf skips blanks before each number, so "  0:d=0
// hl=4 l= 868 cons: SEQUENCE" gives offset 0, depth 0, header 4 and length 868.
std::vector<Asn1Node> ParseAsn1Listing(const std::string& listing) {
  std::vector<Asn1Node> nodes;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    Asn1Node n;
    if (std::sscanf(line.c_str(), "%ld:d=%ld hl=%ld l=%ld", &n.offset, &n.depth, &n.header,
                    &n.length) != 4)
      continue;
    n.what = line;
    nodes.push_back(n);
  }
  return nodes;
}

std::string CheckSm2SignedData(const std::string& pem, const std::string& certPem,
                               const std::string& content) {
  std::string file = TempFile("sm2-check.pem", pem);
  std::string der = testenv::TempDir() + "/sm2-check.der";
  std::string listing, out;
  if (Tool("openssl asn1parse -inform PEM -in " + file + " -out " + der, &listing) != 0)
    return "asn1parse refuses it: " + listing;
  // GM/T 0010 identifiers: signedData, data, SM3, SM2 signing.
  for (const char* oid : {"1.2.156.10197.6.1.4.2.2", "1.2.156.10197.6.1.4.2.1", ":sm3",
                          "1.2.156.10197.1.301.1"})
    if (listing.find(oid) == std::string::npos) return std::string("no ") + oid + "\n" + listing;
  // The signed attributes are the [0] inside the signer info; the signature
  // the last octet string.
  std::vector<Asn1Node> nodes = ParseAsn1Listing(listing);
  const Asn1Node* attributes = nullptr;
  const Asn1Node* signature = nullptr;
  for (const Asn1Node& n : nodes) {
    // Depth 5 picks the signer info's [0] rather than other [0] tags. Every OCTET STRING
    // overwrites signature, so the last one in the listing is taken as the signature.
    if (n.what.find("cont [ 0 ]") != std::string::npos && n.depth == 5) attributes = &n;
    if (n.what.find("OCTET STRING") != std::string::npos) signature = &n;
  }
  if (!attributes || !signature) return "no signed attributes or signature\n" + listing;
  std::string bytes = testenv::ReadFile(der);
  // Takes the whole [0], header included. Its tag byte is replaced by the SET tag 0x31, since the
  // signature covers the attributes encoded as a SET OF.
  std::string signed_ = bytes.substr(attributes->offset, attributes->header + attributes->length);
  signed_[0] = 0x31;  // signed as a SET OF
  std::string sig = bytes.substr(signature->offset + signature->header, signature->length);
  std::string attrFile = TempFile("sm2-check-attrs.der", signed_);
  std::string sigFile = TempFile("sm2-check-sig.der", sig);
  std::string certFile = TempFile("sm2-check-signer.crt", certPem);
  std::string pub = testenv::TempDir() + "/sm2-check-pub.pem";
  if (Tool("openssl x509 -in " + certFile + " -pubkey -noout -out " + pub, &out) != 0)
    return "the signer certificate does not read: " + out;
  // -rawin with -digest sm3 has pkeyutl hash the attribute bytes itself.
  if (Tool("openssl pkeyutl -verify -pubin -inkey " + pub + " -rawin -digest sm3 -in " + attrFile +
               " -sigfile " + sigFile + " -pkeyopt distid:1234567812345678",
           &out) != 0)
    return "pkeyutl does not verify the signature: " + out;
  // The message digest attribute is SM3 of the content.
  std::string contentFile = TempFile("sm2-check-content.txt", content);
  std::string digest, attrHex;
  // The 32-byte digest is 64 hex characters on one line, and the attributes are dumped as one long
  // line so a line break cannot split the match. Both exit codes are ignored: a short digest fails
  // the size check, and substr drops the newline.
  Tool("openssl dgst -sm3 -binary " + contentFile + " | xxd -p -c 64", &digest);
  Tool("xxd -p -c 100000 " + attrFile, &attrHex);
  if (digest.size() < 64 || attrHex.find(digest.substr(0, 64)) == std::string::npos)
    return "the message digest is not SM3 of the content";
  // Last, the signer certificate must chain to the simulated SM2 root.
  if (Tool("openssl verify -vfyopt distid:1234567812345678 -CAfile " + Sm2Root() + " " + certFile,
           &out) != 0)
    return "the signer certificate does not verify: " + out;
  return "";
}

}  // namespace cmsworld
