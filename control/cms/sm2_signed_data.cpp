/*
 * Builds and checks GM/T 0010 SignedData by filling OpenSSL's PKCS#7 structures by hand.
 * WriteSignedData fills one signer info and adds content-type and message-digest attributes. It
 * then signs e over the attributes' DER through the caller's DigestSigner and wraps the encoded
 * SignedData in a ContentInfo under the GM SignedData OID. VerifySignedData reads that ContentInfo
 * back, takes any attached content, and checks each signer's attribute digest and SM2 signature
 * with a key from the caller's PublicKeyLoader. Both sides derive e the same way: MessageDigest
 * with the default identity over the DER of the attributes.
 */
#include "control/cms/sm2_signed_data.h"

#include <openssl/pkcs7.h>

#include <memory>

#include "control/cms/gm_asn1.h"
#include "control/cms/gm_oids.h"
#include "control/cms/messages.h"

namespace cms::sm2 {
namespace {

struct SignedFree {
  void operator()(PKCS7_SIGNED* p) const { PKCS7_SIGNED_free(p); }
};

using gm::Encode;
using gm::Oid;
using gm::Pkcs7Free;
using gm::SameOid;

// The DER of the signed attributes as they are signed: a SET OF.
Bytes SignedAttributesDer(STACK_OF(X509_ATTRIBUTE) * attributes) {
  // The PKCS7_ATTR_SIGN template encodes the attributes as a SET OF, which is the form the
  // signature covers, rather than the implicit [0] they carry inside the SignerInfo. The result is
  // empty on failure.
  unsigned char* buffer = nullptr;
  int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes), &buffer,
                        ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
  if (n <= 0) return {};
  Bytes out(buffer, buffer + n);
  OPENSSL_free(buffer);
  return out;
}

// The NULL parameter is set explicitly, so the algorithm identifier is encoded with a NULL
// parameter.
bool SetSm3(X509_ALGOR* alg) {
  return X509_ALGOR_set0(alg, Oid(gm::kSm3), V_ASN1_NULL, nullptr) == 1;
}

}  // namespace

// Returns 0 with der set, or -1 with error taken from the messages table. der is emptied first, so
// a failure never leaves an older value in it.
int WriteSignedData(const std::string& content, bool attached, X509* cert,
                    const DigestSigner& signer, Bytes& der, std::string& error) {
  der.clear();
  std::unique_ptr<PKCS7_SIGNED, SignedFree> sd(PKCS7_SIGNED_new());
  // si is freed by hand only until it is pushed onto sd's signer stack. From then on sd owns it
  // and frees it.
  PKCS7_SIGNER_INFO* si = PKCS7_SIGNER_INFO_new();
  EVP_PKEY* publicKey = X509_get0_pubkey(cert);
  if (!sd || !si || !publicKey || ASN1_INTEGER_set(sd->version, 1) != 1 ||
      ASN1_INTEGER_set(si->version, 1) != 1 ||
      X509_NAME_set(&si->issuer_and_serial->issuer, X509_get_issuer_name(cert)) != 1 || !SetSm3(si->digest_alg) ||
      X509_ALGOR_set0(si->digest_enc_alg, Oid(gm::kSm2Sign), V_ASN1_UNDEF, nullptr) != 1) {
    PKCS7_SIGNER_INFO_free(si);
    error = msg::kSetSigner;
    return -1;
  }
  // The empty serial that came with the new signer info is replaced with a copy of the
  // certificate's serial. The verifier finds the certificate by this issuer and serial.
  ASN1_INTEGER_free(si->issuer_and_serial->serial);
  si->issuer_and_serial->serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
  if (!sk_PKCS7_SIGNER_INFO_push(sd->signer_info, si)) {
    PKCS7_SIGNER_INFO_free(si);
    error = msg::kSetSigner;
    return -1;
  }
  // The digest algorithms of the signers.
  X509_ALGOR* md = X509_ALGOR_new();
  if (!md || !SetSm3(md) || !sk_X509_ALGOR_push(sd->md_algs, md)) {
    X509_ALGOR_free(md);
    error = msg::kSetSigner;
    return -1;
  }
  // The messageDigest attribute is SM3 of the plain content, without Z, whether or not the content
  // is attached. The verifier recomputes exactly this value.
  Bytes digest = Sm3(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  ASN1_OCTET_STRING* digestValue = ASN1_OCTET_STRING_new();
  // digestValue is freed here on failure. Once its attribute is added, the signer info holds it.
  if (digest.empty() || !digestValue ||
      ASN1_OCTET_STRING_set(digestValue, digest.data(), static_cast<int>(digest.size())) != 1 ||
      PKCS7_add_signed_attribute(si, NID_pkcs9_contentType, V_ASN1_OBJECT, Oid(gm::kData)) != 1 ||
      PKCS7_add_signed_attribute(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digestValue) != 1) {
    ASN1_OCTET_STRING_free(digestValue);
    error = msg::kSetSignerAttribute;
    return -1;
  }
  sd->cert = sk_X509_new_null();
  // X509_up_ref gives the stack its own reference. The caller keeps its cert, and freeing sd drops
  // only the added reference.
  if (!sd->cert || !X509_up_ref(cert) || !sk_X509_push(sd->cert, cert)) {
    error = msg::kSetSignerCert;
    return -1;
  }
  // The content: data of the GM type, its octets when attached.
  if (!sd->contents) sd->contents = PKCS7_new();
  PKCS7* inner = sd->contents;
  if (!inner) {
    error = msg::kSetP7Content;
    return -1;
  }
  // Any type already set is freed before the GM data OID replaces it.
  ASN1_OBJECT_free(inner->type);
  inner->type = Oid(gm::kData);
  // A detached signature leaves d.other null, so only the content type is encoded and the verifier
  // reads no content.
  if (attached) {
    ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
    inner->d.other = ASN1_TYPE_new();
    if (!octets || !inner->d.other ||
        ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(content.data()),
                              static_cast<int>(content.size())) != 1) {
      ASN1_OCTET_STRING_free(octets);
      error = msg::kSetP7Content;
      return -1;
    }
    ASN1_TYPE_set(inner->d.other, V_ASN1_OCTET_STRING, octets);
  }
  // The attributes are encoded only after both are added, because the signature must cover the
  // final set.
  Bytes attributes = SignedAttributesDer(si->auth_attr);
  Bytes e;
  // e is taken with the certificate's public key because Z depends on the signer's public point.
  if (attributes.empty() || !MessageDigest(publicKey, attributes.data(), attributes.size(), e)) {
    error = msg::kSignInit;
    return -1;
  }
  Bytes signature;
  if (!signer(e, signature) || signature.empty()) {
    error = msg::kSignFinal;
    return -1;
  }
  ASN1_STRING_set(si->enc_digest, signature.data(), static_cast<int>(signature.size()));
  // The outer type is the GM OID, so i2d_PKCS7 writes d.other as an opaque value. For that reason
  // the SignedData is encoded first and then set there as SEQUENCE octets.
  Bytes body = Encode(sd.get(), i2d_PKCS7_SIGNED);
  std::unique_ptr<PKCS7, Pkcs7Free> outer(PKCS7_new());
  ASN1_STRING* sequence = ASN1_STRING_new();
  if (body.empty() || !outer || !sequence ||
      ASN1_STRING_set(sequence, body.data(), static_cast<int>(body.size())) != 1) {
    ASN1_STRING_free(sequence);
    error = msg::kSignFinal;
    return -1;
  }
  // Once sequence is attached, outer owns it, so the failure paths free sequence only while it is
  // still unattached.
  outer->type = Oid(gm::kSignedData);
  outer->d.other = ASN1_TYPE_new();
  if (!outer->d.other) {
    ASN1_STRING_free(sequence);
    error = msg::kSignFinal;
    return -1;
  }
  ASN1_TYPE_set(outer->d.other, V_ASN1_SEQUENCE, sequence);
  der = Encode(outer.get(), i2d_PKCS7);
  if (der.empty()) {
    error = msg::kSignFinal;
    return -1;
  }
  return 0;
}

namespace {

// The SignedData inside a GM ContentInfo; null when it is not one.
PKCS7_SIGNED* ReadSigned(const Bytes& der) {
  return gm::ReadContentOfType(der, gm::kSignedData, d2i_PKCS7_SIGNED);
}

}  // namespace

bool IsSignedData(const Bytes& der) {
  return gm::IsContentOfType(der, gm::kSignedData);
}

// A DER that does not read as GM SignedData returns -1 and leaves error untouched.
int VerifySignedData(const Bytes& der, const PublicKeyLoader& loader, std::string& content,
                     std::string& error, X509** firstSigner) {
  content.clear();
  std::unique_ptr<PKCS7_SIGNED, SignedFree> sd(ReadSigned(der));
  if (!sd) return -1;
  const PKCS7* inner = sd->contents;
  // Only content held as an OCTET STRING is taken. Otherwise content stays empty, the signatures
  // are checked against empty content, and a call whose signers all pass ends with the
  // empty-content error.
  if (inner && inner->d.other && inner->d.other->type == V_ASN1_OCTET_STRING) {
    const ASN1_OCTET_STRING* octets = inner->d.other->value.octet_string;
    content.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(octets)),
                   static_cast<size_t>(ASN1_STRING_length(octets)));
  }
  int signers = sk_PKCS7_SIGNER_INFO_num(sd->signer_info);
  if (signers <= 0) {
    error = msg::kVerifyFailed;
    return -1;
  }
  // One SM3 digest of the content serves every signer, since each is compared against its own
  // messageDigest attribute.
  Bytes digest = Sm3(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  for (int i = 0; i < signers; ++i) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(sd->signer_info, i);
    // The signer's certificate must be among the embedded certificates. A missing certificate, or
    // a digest algorithm other than SM3, fails the whole call.
    X509* cert = X509_find_by_issuer_and_serial(sd->cert, si->issuer_and_serial->issuer,
                                                si->issuer_and_serial->serial);
    const ASN1_OBJECT* mdAlg = nullptr;
    X509_ALGOR_get0(&mdAlg, nullptr, nullptr, si->digest_alg);
    if (!cert || !SameOid(mdAlg, gm::kSm3)) {
      error = msg::kVerifyFailed;
      return -1;
    }
    // Only the first signer's certificate is handed out, with its own reference, and this happens
    // before its signature is checked. The caller may therefore receive it even when -1 follows.
    if (i == 0 && firstSigner && X509_up_ref(cert)) *firstSigner = cert;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(loader(cert), &EVP_PKEY_free);
    bool ok = key != nullptr;
    Bytes signedBytes;
    // With signed attributes, the messageDigest attribute must equal the content's SM3 and the
    // signature covers the attributes' DER. Without them, the signature covers the content itself.
    // The length test runs first so that std::equal stays within the attribute's bytes.
    if (ok && sk_X509_ATTRIBUTE_num(si->auth_attr) > 0) {
      ASN1_OCTET_STRING* md = PKCS7_digest_from_attributes(si->auth_attr);
      ok = md && static_cast<size_t>(ASN1_STRING_length(md)) == digest.size() &&
           std::equal(digest.begin(), digest.end(), ASN1_STRING_get0_data(md));
      if (ok) signedBytes = SignedAttributesDer(si->auth_attr);
    } else {
      signedBytes.assign(content.begin(), content.end());
    }
    Bytes e;
    ok = ok && MessageDigest(key.get(), signedBytes.data(), signedBytes.size(), e);
    if (ok) {
      Bytes signature(ASN1_STRING_get0_data(si->enc_digest),
                      ASN1_STRING_get0_data(si->enc_digest) + ASN1_STRING_length(si->enc_digest));
      ok = VerifyDigest(key.get(), e, signature);
    }
    if (!ok) {
      error = msg::kVerifyFailed;
      return -1;
    }
  }
  // This check runs after all signatures, so a failing signature reports verify-failed even when
  // the content is also empty.
  if (content.empty()) {
    error = msg::kEmptyContent;
    return -1;
  }
  return 0;
}

}  // namespace cms::sm2
