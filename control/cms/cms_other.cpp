// Digests, certificate reading, extension text, the CSP certificate choice
// and the PKCS#11 login.
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <memory>

#include "components/engines/contract.h"
#include "control/cms/certificate_text.h"
#include "control/cms/cms_engine.h"
#include "control/cms/engine_log.h"
#include "control/cms/messages.h"
#include "control/cms/p11_login.h"
#include "control/cms/session_cache.h"
#include "control/cms/skf_login.h"
#include "platform/crypt/base64.h"

namespace cms {

namespace {
// Longest extension value returned, in bytes; see the trimming in ExtensionText.
constexpr size_t kMaxExtensionText = 200;
}  // namespace

// Maps `type` to a digest: 2 to 7 are OpenSSL's built-in MD5 through SHA-512, 11 is gmEngine's
// SHA-1, and any other value fails. The digest of `data` comes back Base64-encoded; type 5, for
// instance, hashes to 32 bytes before encoding. Failures only log and set no error_.
int CMSEngine::Digest(const std::string& data, int type, std::string& base64) {
  const EVP_MD* md = nullptr;
  ENGINE* impl = nullptr;
  switch (type) {
    case 2: md = EVP_md5(); break;
    case 3: md = EVP_sha1(); break;
    case 4: md = EVP_sha224(); break;
    case 5: md = EVP_sha256(); break;
    case 6: md = EVP_sha384(); break;
    case 7: md = EVP_sha512(); break;
    case 11:
      // gmEngine's own SHA-1.
      impl = Module(KeyModule::kGmEngine);
      if (!impl) return -1;
      md = ENGINE_get_digest(impl, NID_sha1);
      if (!md) {
        CMS_ENGINE_LOG("digest failed: gmEngine offers no SHA-1...");
        return -1;
      }
      break;
    default:
      CMS_ENGINE_LOG("digest failed: unknown digest mech...");
      return -1;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // With impl null the default implementation runs; with gmEngine set, the digest is computed by
  // that module.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, impl) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
    CMS_ENGINE_LOG("EVP_DigestInit_ex failed  ");
    return -1;
  }
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    CMS_ENGINE_LOG("EVP_DigestFinal_ex failed  ");
    return -1;
  }
  base64 = platform::crypt::Base64Encode(digest, length);
  return 0;
}

// Reads the certificate of `kind` without keeping a key. An SKF device is tried first; a failed
// login falls through to P11 only when no device is present, and any other login failure ends
// here. interface_ is set to the path used.
int CMSEngine::ReadCertificate(int kind, std::string& pem) {
  kind_ = kind;
  ReleaseKey();
  SkfLoginResult device;
  std::string skfError;
  int rc = DeviceLogin(kind, device, skfError);
  if (rc != 0 && !device.noDevice) {
    error_ = skfError;
    return KeyOperationFailed();
  }
  Certificate onDevice = rc == 0 ? ParseKeyCertificateDer(device.certificate) : nullptr;
  if (rc == 0 && !onDevice) {
    error_ = msg::kCertConvert2;
    return -1;
  }
  // The device certificate is used only when its signature algorithm OID matches this value;
  // otherwise P11 is asked even though a device answered.
  if (onDevice && SignatureAlgorithmOid(onDevice.get()) == "1.2.156.10197.1.501") {
    interface_ = "SKF";
    certificateText_ = pem = CertificatePem(onDevice.get());
    return 0;
  }
  interface_ = "P11";
  ENGINE* e = Module(KeyModule::kPkcs11RsaKey);
  if (!e) return -1;
  Command(e, keymodules::kCmdReadCert, "READCERT");
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  // `kind` goes to the module as callback data to pick the certificate; the key it returns is
  // freed at once.
  int wanted = kind;
  ENGINE_load_ssl_client_cert(e, nullptr, nullptr, &cert, &key, nullptr, nullptr, &wanted);
  EVP_PKEY_free(key);
  if (!cert) {
    error_ = msg::kCertObject;
    return KeyOperationFailed();
  }
  certificateText_ = pem = CertificatePem(cert);
  X509_free(cert);
  return 0;
}

// Returns the printed value of the first extension whose dotted OID equals `oid`; -1 when none
// matches or the certificate does not parse.
int CMSEngine::ExtensionText(const std::string& certificate, const std::string& oid,
                             std::string& value) {
  value.clear();
  Certificate cert = ParseCertificateText(certificate);
  if (!cert) return -1;
  for (int i = 0; i < X509_get_ext_count(cert.get()); ++i) {
    X509_EXTENSION* ext = X509_get_ext(cert.get(), i);
    char text[101] = {};
    OBJ_obj2txt(text, sizeof(text), X509_EXTENSION_get_object(ext), 1);
    if (oid != text) continue;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio) return -1;
    // When the library has no printer for this extension, the buffer is reset and the raw octets
    // are printed instead.
    if (X509V3_EXT_print(bio.get(), ext, 0, 0) != 1) {
      BIO_reset(bio.get());
      ASN1_STRING_print(bio.get(), X509_EXTENSION_get_data(ext));
    }
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    // At most 200 bytes, ending after a whole character: a value printed in
    // UTF-8 (a policy's text, a name) is never cut inside one.
    size_t length = static_cast<size_t>(n);
    if (length > kMaxExtensionText) {
      length = kMaxExtensionText;
      while (length > 0 && (static_cast<unsigned char>(data[length]) & 0xC0) == 0x80) --length;
    }
    value.assign(data, length);
    return 0;
  }
  return -1;
}

// Asks the chooser for a certificate of the kind the last operation set; no chooser or a cancel
// gives -1 with no error text.
int CMSEngine::SelectCspCertificate(std::string& pem) {
  CspChoice choice;
  if (!chooser_ || !chooser_(kind_, choice)) return -1;
  Certificate cert = ParseCertificateDer(choice.certificate);
  if (!cert) {
    error_ = msg::kCertConvert1;
    return -1;
  }
  certificateText_ = pem = CertificatePem(cert.get());
  return 0;
}

int CMSEngine::Login(const std::string& pin) {
  // On success the PIN is kept in the process-wide cache for later calls.
  if (P11Login(pin, error_) != 0) return KeyOperationFailed();
  SessionCache::Process().KeepP11(pin);
  return 0;
}

}  // namespace cms
