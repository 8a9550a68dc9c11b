/*
 * Builds X.509 certificates for tests from a Recipe, using OpenSSL. Each certificate is signed
 * with the same key it carries, one key shared per algorithm for the whole process, so the issuer
 * name is only a label. Make sets the serial, the UTC validity, the subject and issuer built from
 * attribute lists, and an optional critical key usage, then signs. It returns three encodings:
 * DER, PEM, and base64 on one line. Any failing OpenSSL step throws std::runtime_error.
 */
#include "tests/assistant/keys/test_certificates.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testcerts {
namespace {

EVP_PKEY* KeyFor(Algorithm algorithm) {
  // One key per kind for the whole process: key generation dominates the
  // cost of these tests under the sanitizers.
  static EVP_PKEY* rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
  static EVP_PKEY* sm2 = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  EVP_PKEY* key = algorithm == Algorithm::kSm2Sm3 ? sm2 : rsa;
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

const EVP_MD* DigestFor(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::kRsaSha1:
      return EVP_sha1();
    case Algorithm::kRsaSha256:
      return EVP_sha256();
    case Algorithm::kSm2Sm3:
      return EVP_sm3();
  }
  return nullptr;
}

X509_NAME* BuildName(const Name& attributes) {
  X509_NAME* name = X509_NAME_new();
  for (const auto& [field, value] : attributes) {
    // "+CN" joins the component before it (a multi-valued component).
    bool joins = field.starts_with("+");
    std::string type = joins ? field.substr(1) : field;
    if (!X509_NAME_add_entry_by_txt(name, type.c_str(), MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                    joins ? -1 : 0))
      throw std::runtime_error("bad name attribute " + field);
  }
  return name;
}

// OpenSSL reports failure as 0 or a negative value, so both throw.
void Check(int ok, const char* what) {
  if (ok <= 0) throw std::runtime_error(what);
}

}  // namespace

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, so the result does not depend on the TZ setting.
  return timegm(&tm);
}

Made Make(const Recipe& recipe) {
  EVP_PKEY* key = KeyFor(recipe.algorithm);
  X509* x = X509_new();
  // Version value 2 is X.509 v3, which extensions such as key usage require.
  Check(X509_set_version(x, 2), "version");

  // The serial bytes are read as an unsigned big-endian number; {0x01} gives serial 1.
  BIGNUM* bn = BN_bin2bn(recipe.serial.data(), static_cast<int>(recipe.serial.size()), nullptr);
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, nullptr);
  Check(X509_set_serialNumber(x, serial), "serial");
  ASN1_INTEGER_free(serial);
  BN_free(bn);

  Check(ASN1_TIME_set(X509_getm_notBefore(x), recipe.notBefore) != nullptr, "not before");
  Check(ASN1_TIME_set(X509_getm_notAfter(x), recipe.notAfter) != nullptr, "not after");

  X509_NAME* subject = BuildName(recipe.subject);
  X509_NAME* issuer = BuildName(recipe.issuer);
  Check(X509_set_subject_name(x, subject), "subject");
  Check(X509_set_issuer_name(x, issuer), "issuer");
  X509_NAME_free(subject);
  X509_NAME_free(issuer);
  // This key also signs the certificate below.
  Check(X509_set_pubkey(x, key), "public key");

  if (!recipe.keyUsage.empty()) {
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, ("critical," + recipe.keyUsage).c_str());
    Check(ext != nullptr, "key usage");
    Check(X509_add_ext(x, ext, -1), "add key usage");
    X509_EXTENSION_free(ext);
  }
  Check(X509_sign(x, key, DigestFor(recipe.algorithm)), "sign");

  Made made;
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  Check(n, "encode");
  made.der.assign(der, der + n);
  OPENSSL_free(der);

  BIO* bio = BIO_new(BIO_s_mem());
  Check(PEM_write_bio_X509(bio, x), "pem");
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
  long length = BIO_get_mem_data(bio, &data);
  made.pem.assign(data, static_cast<size_t>(length));
  BIO_free(bio);

  // n bytes need 4*ceil(n/3) characters plus the NUL that EVP_EncodeBlock writes: 100 bytes give
  // 137, cut to the 136 written. No line breaks are added.
  std::string b64((made.der.size() + 2) / 3 * 4 + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), made.der.data(),
                                static_cast<int>(made.der.size()));
  b64.resize(static_cast<size_t>(written));
  made.base64 = b64;
  X509_free(x);
  return made;
}

}  // namespace testcerts
