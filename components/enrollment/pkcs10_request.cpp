/*
 * Builds a DER PKCS#10 request whose public key comes from a provider container and whose
 * signature the provider makes. MakePkcs10 picks the digest and the matching RSA signature
 * identifier, decodes the provider's SubjectPublicKeyInfo, and fills in the version, the subject
 * parsed from comma-separated text, and the key usage and extended key usage extensions. It then
 * sets the signature algorithm, re-encodes and hashes the request info, and has the provider sign
 * that hash. The signature goes in as a bit string before the whole request is encoded. The
 * OpenSSL objects are held by unique_ptr deleters, so every early return frees them.
 */
#include "components/enrollment/pkcs10_request.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "components/enrollment/error_codes.h"

namespace enrollment {
namespace {

// Deleter that calls the matching OpenSSL free function, so Req, Name and Key release their object
// on every return path of MakePkcs10.
template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using Req = std::unique_ptr<X509_REQ, Free<X509_REQ, X509_REQ_free>>;
using Name = std::unique_ptr<X509_NAME, Free<X509_NAME, X509_NAME_free>>;
using Key = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;

// "C=CN,CN=TestUser": attributes by short name, in the order given.
bool ParseName(const std::string& text, X509_NAME* name) {
  // Each comma ends an attribute, so a value cannot contain one. Leading spaces are stripped from
  // the key but not from the value: "C=CN, CN=TestUser" gives the key " CN", trimmed to "CN", with
  // the value "TestUser".
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t eq = part.find('=');
    // A part with no '=' or one starting with '=' rejects the whole name.
    if (eq == std::string::npos || eq == 0) return false;
    std::string key = part.substr(0, eq), value = part.substr(eq + 1);
    while (!key.empty() && key.front() == ' ') key.erase(key.begin());
    // Location -1 and set 0 append each attribute as its own RDN after those already added, so the
    // order follows the text.
    if (X509_NAME_add_entry_by_txt(name, key.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                   0) != 1)
      return false;
    // A trailing comma, as in "C=CN,", leaves start equal to the size, which ends the loop without
    // another part.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // An empty text adds no entry and fails here.
  return X509_NAME_entry_count(name) > 0;
}

// Collects the key usage and extended key usage extensions into one stack and attaches it only
// when at least one was made. The stack and its extensions are freed here in every case.
bool AddExtensions(X509_REQ* req, const RequestContent& c) {
  STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
  bool ok = exts != nullptr;
  if (ok && c.keyUsage) {
    ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
    // The first byte of the value holds bits 0 to 7 of the extension
    // (0x80 digital signature ... 0x10 data encipherment), the second byte
    // bit 8 (decipher only, 0x80).
    for (int i = 0; i < 16 && bits; ++i) {
      // Bits 0 to 7 are read from the low byte and bits 8 to 15 from the next one, counting from
      // each byte's top bit. For example, keyUsage 16 (0x10) matches 0x80>>3 in byte 0, so only
      // bit 3 is set.
      uint32_t byte = (*c.keyUsage >> (8 * (i / 8))) & 0xFF;
      if (byte & (0x80u >> (i % 8))) ASN1_BIT_STRING_set_bit(bits, i, 1);
    }
    // Critical flag 1 marks key usage critical; the extended key usage below is added with 0,
    // non-critical.
    X509_EXTENSION* ext = bits ? X509V3_EXT_i2d(NID_key_usage, 1, bits) : nullptr;
    ASN1_BIT_STRING_free(bits);
    ok = ext && sk_X509_EXTENSION_push(exts, ext) > 0;
  }
  if (ok && !c.enhancedKeyUsages.empty()) {
    // With no_name 1, OBJ_txt2obj accepts only dotted numbers. A bad identifier marks the call
    // failed but the loop goes on, and then no extension is made.
    EXTENDED_KEY_USAGE* eku = sk_ASN1_OBJECT_new_null();
    for (const std::string& oid : c.enhancedKeyUsages) {
      ASN1_OBJECT* o = OBJ_txt2obj(oid.c_str(), 1);
      if (!o || sk_ASN1_OBJECT_push(eku, o) <= 0) {
        ASN1_OBJECT_free(o);
        ok = false;
      }
    }
    X509_EXTENSION* ext = ok ? X509V3_EXT_i2d(NID_ext_key_usage, 0, eku) : nullptr;
    // The encoded extension holds its own DER copy, so the identifier stack is freed either way.
    sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
    ok = ext && sk_X509_EXTENSION_push(exts, ext) > 0;
  }
  if (ok && sk_X509_EXTENSION_num(exts) > 0) ok = X509_REQ_add_extensions(req, exts) == 1;
  sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  return ok;
}

// Maps the provider's hash identifier to an OpenSSL digest and the RSA signature identifier that
// goes with it. Any other value gives nullptr and leaves signatureNid unset.
const EVP_MD* Digest(uint32_t hashAlg, int& signatureNid) {
  switch (hashAlg) {
    case platform::csp::kCalgMd5:
      signatureNid = NID_md5WithRSAEncryption;
      return EVP_md5();
    case platform::csp::kCalgSha1:
      signatureNid = NID_sha1WithRSAEncryption;
      return EVP_sha1();
    case platform::csp::kCalgSha256:
      signatureNid = NID_sha256WithRSAEncryption;
      return EVP_sha256();
    default:
      return nullptr;
  }
}

}  // namespace

uint32_t MakePkcs10(platform::csp::Context& context, uint32_t keySpec,
                    const RequestContent& content, std::vector<uint8_t>& der) {
  int signatureNid = 0;
  const EVP_MD* md = Digest(content.hashAlg, signatureNid);
  if (!md) return platform::csp::kNteBadAlgid;
  std::vector<uint8_t> spki;
  // The provider's public key for keySpec arrives as DER SubjectPublicKeyInfo. A provider error
  // code is returned unchanged.
  if (uint32_t rc = context.GetPublicKey(keySpec, spki)) return rc;
  const unsigned char* p = spki.data();
  Key key(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  Req req(X509_REQ_new());
  Name name(X509_NAME_new());
  if (!key || !req || !name) return kBadEncoding;
  if (!ParseName(content.subject, name.get())) return kInvalidArgument;
  // Version 0 is the encoded value of PKCS#10 version 1.
  if (X509_REQ_set_version(req.get(), 0) != 1 ||
      X509_REQ_set_subject_name(req.get(), name.get()) != 1 ||
      X509_REQ_set_pubkey(req.get(), key.get()) != 1 || !AddExtensions(req.get(), content))
    return kInvalidArgument;
  X509_ALGOR* algorithm = X509_ALGOR_new();
  if (!algorithm) return kUnexpected;
  // The algorithm carries an explicit NULL parameter. set1 copies it, so the local object is freed
  // right after.
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(signatureNid), V_ASN1_NULL, nullptr);
  int set = X509_REQ_set1_signature_algo(req.get(), algorithm);
  X509_ALGOR_free(algorithm);
  if (set != 1) return kUnexpected;

  // The provider signs the hash of the request's content.
  unsigned char* tbs = nullptr;
  // i2d_re_X509_REQ_tbs re-encodes the request info rather than reusing a cached encoding, so the
  // subject, key and extensions set above are what gets hashed.
  int tbsSize = i2d_re_X509_REQ_tbs(req.get(), &tbs);
  if (tbsSize <= 0) return kUnexpected;
  // The buffer is sized for the largest digest and then shrunk to the real length, for example 32
  // bytes for SHA-256.
  std::vector<uint8_t> hash(EVP_MAX_MD_SIZE);
  unsigned int hashSize = 0;
  int digested = EVP_Digest(tbs, static_cast<size_t>(tbsSize), hash.data(), &hashSize, md, nullptr);
  OPENSSL_free(tbs);
  if (digested != 1) return kUnexpected;
  hash.resize(hashSize);
  std::vector<uint8_t> signature;
  if (uint32_t rc = context.SignHash(keySpec, content.hashAlg, hash, signature)) return rc;

  ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
  if (!bits ||
      ASN1_BIT_STRING_set(bits, signature.data(), static_cast<int>(signature.size())) != 1) {
    ASN1_BIT_STRING_free(bits);
    return kUnexpected;
  }
  // The low three flag bits hold the count of unused bits in the last byte. Clearing them with
  // BITS_LEFT set records zero unused bits, so the signature bytes are encoded exactly as given.
  bits->flags &= ~0x07;
  bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
  // set0 takes ownership of bits, so they are not freed here.
  X509_REQ_set0_signature(req.get(), bits);
  // The first call only measures the encoding; the second writes into the buffer sized from it.
  int size = i2d_X509_REQ(req.get(), nullptr);
  if (size <= 0) return kUnexpected;
  der.assign(static_cast<size_t>(size), 0);
  unsigned char* out = der.data();
  i2d_X509_REQ(req.get(), &out);
  return 0;
}

}  // namespace enrollment
