/*
 * Turns DER or PEM text into owned X509 handles, writes them back as PEM, and reads the fields the
 * engine branches on. Key certificates go through a small process-wide cache under a mutex, each
 * caller receiving its own reference to the shared object.
 */
#include "control/cms/certificate_text.h"

#include <openssl/objects.h>
#include <openssl/pem.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/crypt/base64.h"
#include "platform/crypt/pem.h"

namespace cms {

Certificate ParseCertificateDer(const std::vector<uint8_t>& der) {
  if (der.empty()) return nullptr;
  const unsigned char* p = der.data();
  // d2i_X509 ignores bytes after the first certificate and gives null on anything unparsable.
  Certificate cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  return cert;
}

Certificate ParseKeyCertificateDer(const std::vector<uint8_t>& der) {
  static std::mutex mutex;
  static std::map<std::string, Certificate> parsed;
  std::lock_guard<std::mutex> lock(mutex);
  // The DER bytes themselves are the cache key, so the same certificate hits one entry whatever
  // its source.
  std::string key(der.begin(), der.end());
  auto at = parsed.find(key);
  if (at == parsed.end()) {
    Certificate cert = ParseCertificateDer(der);
    if (!cert) return nullptr;
    // Emptied whole at 16 entries, which bounds memory without tracking use.
    if (parsed.size() >= 16) parsed.clear();  // a few keys are in use at a time
    at = parsed.emplace(std::move(key), std::move(cert)).first;
  }
  // The extra reference lets the caller's X509_free and a later clear of the cache each drop one,
  // so the object lives until the last.
  return X509_up_ref(at->second.get()) == 1 ? Certificate(at->second.get()) : nullptr;
}

Certificate ParseCertificateText(const std::string& text) {
  std::string_view body = platform::crypt::PemBody(text);
  auto der = platform::crypt::Base64Decode(body);
  if (!der) return nullptr;
  return ParseCertificateDer(*der);
}

std::string CertificatePem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string out;
  // Gives an empty string when the BIO cannot be made or written.
  if (bio && PEM_write_bio_X509(bio, cert) == 1) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    out.assign(data, static_cast<size_t>(n));
  }
  BIO_free(bio);
  return out;
}

namespace {

std::string FirstEntry(const X509_NAME* name, int nid) {
  int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return {};
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, value);
  if (n < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

}  // namespace

std::string SimpleDisplayName(X509* cert) {
  return SimpleDisplayNameOf(X509_get_subject_name(cert));
}

std::string SimpleDisplayNameOf(const X509_NAME* subject) {
  // Tried in this order and the first non-empty value wins; a name with none of them gives empty.
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                  NID_pkcs9_emailAddress}) {
    std::string value = FirstEntry(subject, nid);
    if (!value.empty()) return value;
  }
  return {};
}

std::string SerialHex(X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  std::string out;
  char byte[3];
  for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
    // Bytes print as stored; e.g. content 01 A2 gives "01A2".
    std::snprintf(byte, sizeof(byte), "%02X", ASN1_STRING_get0_data(serial)[i]);
    out += byte;
  }
  return out;
}

std::string SignatureAlgorithmOid(X509* cert) {
  const X509_ALGOR* alg = nullptr;
  X509_get0_signature(nullptr, &alg, cert);
  const ASN1_OBJECT* obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
  char text[128] = {};
  OBJ_obj2txt(text, sizeof(text), obj, 1);
  return text;
}

bool SignedWithSm2OrEcdsa(X509* cert) {
  int nid = X509_get_signature_nid(cert);
  // The dotted comparison also accepts the SM2 identifier when the nid check does not report it.
  return nid == NID_SM2_with_SM3 || nid == NID_ecdsa_with_SHA1 || nid == NID_ecdsa_with_SHA256 ||
         SignatureAlgorithmOid(cert) == "1.2.156.10197.1.501";
}

}  // namespace cms
