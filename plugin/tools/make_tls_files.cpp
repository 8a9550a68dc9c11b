// solvane-tls-files: makes the installation data of the plug-in service's
// HTTPS listener, a local certification authority and a server certificate
// for 127.0.0.1 and localhost:
//   ca.pem      the authority's certificate (browsers trust this one)
//   server.pem  the server certificate, issued by it
//   server.key  the server's private key (owner-readable only)
// The authority's own private key is never written: once the server
// certificate is signed nobody needs it, and without it a trusted local
// authority cannot be made to vouch for anything else. Its certificate is also
// constrained to loopback names.
//
// Usage: solvane-tls-files [--out FOLDER] [--force] [--help] [--version]
// FOLDER defaults to "C:\ORVA\KestoClient" through the drive mapping;
// existing files are kept unless --force is given.
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "plugin/version.h"

namespace {

namespace fs = std::filesystem;

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

constexpr long kDay = 24L * 60 * 60;

bool Fail(const char* what) {
  char text[256] = "";
  unsigned long code = ERR_get_error();
  if (code) ERR_error_string_n(code, text, sizeof(text));
  std::fprintf(stderr, "solvane-tls-files: %s failed%s%s\n", what, *text ? ": " : "", text);
  return false;
}

Key NewKey() {
  return Key(EVP_EC_gen("P-256"));
}

bool SetName(X509_NAME* name, const char* commonName) {
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("ORVA KestoClient"), -1,
                                    -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                    0) == 1;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool RandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) return false;
  bytes[0] &= 0x7F;  // positive
  BIGNUM* bn = BN_bin2bn(bytes, sizeof(bytes), nullptr);
  if (!bn) return false;
  bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

// A certificate for `subjectKey` named `commonName`, signed by `issuerKey`
// (`issuer` null: self-signed), valid from an hour ago for `days` days.
Cert MakeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer,
                     EVP_PKEY* issuerKey, long days,
                     const std::vector<std::pair<int, const char*>>& extensions) {
  Cert cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !RandomSerial(cert.get()) ||
      !SetName(X509_get_subject_name(cert.get()), commonName) ||
      X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer)
                                              : X509_get_subject_name(cert.get())) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay) ||
      X509_set_pubkey(cert.get(), subjectKey) != 1)
    return nullptr;
  for (const auto& [nid, value] : extensions)
    if (!AddExtension(cert.get(), issuer ? issuer : cert.get(), nid, value)) return nullptr;
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

template <typename Write>
bool WritePem(const fs::path& path, Write write, bool secret) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) return Fail("PEM encoding");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // Written beside the final name and renamed, so that a service reading
  // the folder never sees half a file; the key is its owner's alone.
  platform::files::FileReplacement file(path.string(), secret ? 0600 : 0644);
  if (!file.IsOpen() || !file.Write(std::string_view(data, static_cast<size_t>(size))) ||
      !file.Commit()) {
    std::fprintf(stderr, "solvane-tls-files: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

constexpr const char* kUsage =
    "usage: solvane-tls-files [--out FOLDER] [--force] [--help] [--version]\n"
    "Makes the HTTPS files of the plug-in service: a local authority (ca.pem) and a\n"
    "server certificate for 127.0.0.1 and localhost (server.pem, server.key), in\n"
    "FOLDER, by default C:\\ORVA\\KestoClient. Existing files are kept unless --force\n"
    "is given.\n";

int Refuse(const std::string& why) {
  std::fprintf(stderr, "solvane-tls-files: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = platform::paths::HostPath("C:\\ORVA\\KestoClient");
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("solvane-tls-files %s\n", kPluginVersion);
      return 0;
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--out") {
      if (i + 1 >= argc) return Refuse("--out needs a folder");
      folder = argv[++i];
    } else {
      return Refuse("unknown option " + arg);
    }
  }
  const fs::path dir(folder);
  const fs::path caFile = dir / "ca.pem", certFile = dir / "server.pem",
                 keyFile = dir / "server.key";
  if (!force) {
    for (const fs::path& p : {caFile, certFile, keyFile}) {
      if (fs::exists(p)) {
        std::fprintf(stderr, "solvane-tls-files: %s exists; --force replaces it\n", p.c_str());
        return 1;
      }
    }
  }
  if (!platform::paths::MakeDirs(folder)) {
    std::fprintf(stderr, "solvane-tls-files: cannot create %s\n", folder.c_str());
    return 1;
  }

  Key caKey = NewKey(), serverKey = NewKey();
  if (!caKey || !serverKey) return Fail("key generation"), 1;
  Cert ca =
      MakeCertificate(caKey.get(), "ORVA KestoClient Local CA", nullptr, caKey.get(), 3650,
                      {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"},
                       {NID_name_constraints,
                        "critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0"}});
  if (!ca) return Fail("authority certificate"), 1;
  // Browsers refuse server certificates valid for longer than 398 days.
  Cert server = MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 397,
                                {{NID_basic_constraints, "critical,CA:FALSE"},
                                 {NID_key_usage, "critical,digitalSignature"},
                                 {NID_ext_key_usage, "serverAuth"},
                                 {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                 {NID_subject_key_identifier, "hash"},
                                 {NID_authority_key_identifier, "keyid"}});
  if (!server) return Fail("server certificate"), 1;

  bool ok =
      WritePem(
          keyFile,
          [&](BIO* b) {
            return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr,
                                            nullptr) == 1;
          },
          true) &&
      WritePem(
          certFile, [&](BIO* b) { return PEM_write_bio_X509(b, server.get()) == 1; }, false) &&
      WritePem(
          caFile, [&](BIO* b) { return PEM_write_bio_X509(b, ca.get()) == 1; }, false);
  if (!ok) return 1;
  std::printf("%s\n%s\n%s\n", caFile.c_str(), certFile.c_str(), keyFile.c_str());
  return 0;
}
