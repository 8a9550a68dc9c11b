// Signing and verifying: attached or detached SignedData, the raw sign
// envelope.
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <cstring>
#include <memory>

#include "components/engines/contract.h"
#include "control/cms/certificate_text.h"
#include "control/cms/cms_engine.h"
#include "control/cms/messages.h"
#include "control/cms/pkcs7_pem.h"
#include "control/cms/sm2_signed_data.h"
#include "platform/crypt/base64.h"

namespace cms {
namespace {

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};

// Copies the whole content of a memory BIO into a string; the BIO keeps its own buffer.
std::string MemoryText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

// SM2 over a digest e with the key gmEngine loaded: the module's EC key
// method runs SKF_ECCSignData on the key.
bool SignDigestWithModuleKey(EVP_PKEY* key, const sm2::Bytes& e, sm2::Bytes& sig) {
  EC_KEY* ec = const_cast<EC_KEY*>(EVP_PKEY_get0_EC_KEY(key));
  if (!ec) return false;
  ECDSA_SIG* s = ECDSA_do_sign(e.data(), static_cast<int>(e.size()), ec);
  if (!s) return false;
  // The first i2d call only measures; the second writes into `sig`, and the two lengths must
  // agree.
  int n = i2d_ECDSA_SIG(s, nullptr);
  sig.resize(n > 0 ? static_cast<size_t>(n) : 0);
  unsigned char* p = sig.data();
  bool ok = n > 0 && i2d_ECDSA_SIG(s, &p) == n;
  ECDSA_SIG_free(s);
  return ok;
}

// The library's signer check, done with a public key the module hands out:
// the message digest attribute against the stream's digest, then the
// signature over the attributes' DER (or over the content digest).
bool VerifySignerWithKey(BIO* chain, PKCS7* p7, PKCS7_SIGNER_INFO* si, EVP_PKEY* key) {
  // Only signed or signed-and-enveloped structures carry signer infos this check can read.
  if (!PKCS7_type_is_signed(p7) && !PKCS7_type_is_signedAndEnveloped(p7)) return false;
  int mdNid = OBJ_obj2nid(si->digest_alg->algorithm);
  EVP_MD_CTX* found = nullptr;
  // Walks the chain for a digest BIO whose algorithm matches the signer's digest algorithm; each
  // step searches from b, and BIO_next moves past the one just checked.
  for (BIO* b = chain; b && !found; b = BIO_next(b)) {
    b = BIO_find_type(b, BIO_TYPE_MD);
    if (!b) break;
    EVP_MD_CTX* ctx = nullptr;
    BIO_get_md_ctx(b, &ctx);
    if (ctx && EVP_MD_CTX_get_type(ctx) == mdNid) found = ctx;
  }
  if (!found) return false;
  const EVP_MD* md = EVP_MD_CTX_get0_md(found);
  // The found context is copied before finalising, so the stream's own digest stays open for the
  // next signer's check.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), found) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &digestLength) != 1)
    return false;
  STACK_OF(X509_ATTRIBUTE)* attributes = si->auth_attr;
  // With signed attributes, the content digest must equal the messageDigest attribute, and the
  // signature then covers a digest of the attributes' DER, which replaces `digest`; with none, it
  // covers the content digest itself.
  if (sk_X509_ATTRIBUTE_num(attributes) > 0) {
    ASN1_OCTET_STRING* messageDigest = PKCS7_digest_from_attributes(attributes);
    if (!messageDigest || ASN1_STRING_length(messageDigest) != static_cast<int>(digestLength) ||
        std::memcmp(ASN1_STRING_get0_data(messageDigest), digest, digestLength) != 0)
      return false;
    unsigned char* der = nullptr;
    int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes), &der,
                          ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    if (n <= 0) return false;
    bool ok = EVP_Digest(der, static_cast<size_t>(n), digest, &digestLength, md, nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) return false;
  }
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key, nullptr), &EVP_PKEY_CTX_free);
  // The signature is checked with the signer's digest algorithm set on the key context.
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), md) == 1 &&
         EVP_PKEY_verify(ctx.get(), ASN1_STRING_get0_data(si->enc_digest),
                         static_cast<size_t>(ASN1_STRING_length(si->enc_digest)), digest,
                         digestLength) == 1;
}

// The module gets the certificate's PEM text as the key identifier and returns its public key; the
// caller frees it.
EVP_PKEY* ModulePublicKey(ENGINE* e, X509* cert) {
  std::string pem = CertificatePem(cert);
  return ENGINE_load_public_key(e, pem.c_str(), nullptr, nullptr);
}

}  // namespace

// kind_ 2 selects the signing certificate and key. interface_, as key loading leaves it, decides:
// SKF goes to SM2, anything else to OpenSSL's PKCS#7, and a failure of either drops the kept
// logins.
int CMSEngine::Sign(const std::string& data, bool attached, std::string& pem) {
  kind_ = 2;
  ReleaseKey();
  if (LoadKeyAndCertificate() != 0) return KeyOperationFailed();
  int rc = interface_ == "SKF" ? SignSm2(data, attached, pem) : SignRsa(data, attached, pem);
  return rc == 0 ? 0 : KeyOperationFailed();
}

int CMSEngine::SignSm2(const std::string& data, bool attached, std::string& pem) {
  sm2::Bytes der;
  EVP_PKEY* key = key_;
  // WriteSignedData calls the signer with the digest to sign; the lambda holds only the key
  // pointer.
  auto signer = [key](const sm2::Bytes& e, sm2::Bytes& sig) {
    return SignDigestWithModuleKey(key, e, sig);
  };
  if (sm2::WriteSignedData(data, attached, cert_, signer, der, error_) != 0) return -1;
  pem = Pkcs7Pem(der);
  return 0;
}

// Builds a SHA-1 SignedData with a contentType attribute and the signer's certificate, then pushes
// the data through the digesting chain PKCS7_dataInit returns; PKCS7_dataFinal signs and, unless
// detached, stores the content.
int CMSEngine::SignRsa(const std::string& data, bool attached, std::string& pem) {
  std::unique_ptr<PKCS7, Pkcs7Free> p7(PKCS7_new());
  if (!p7 || !PKCS7_set_type(p7.get(), NID_pkcs7_signed)) {
    error_ = msg::kSetSigner;
    return -1;
  }
  PKCS7_SIGNER_INFO* si = PKCS7_add_signature(p7.get(), cert_, key_, EVP_sha1());
  if (!si) {
    error_ = msg::kSetSigner;
    return -1;
  }
  if (!PKCS7_add_signed_attribute(si, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                  OBJ_nid2obj(NID_pkcs7_data))) {
    error_ = msg::kSetSignerAttribute;
    return -1;
  }
  if (!PKCS7_add_certificate(p7.get(), cert_)) {
    error_ = msg::kSetSignerCert;
    return -1;
  }
  if (!PKCS7_content_new(p7.get(), NID_pkcs7_data)) {
    error_ = msg::kSetP7Content;
    return -1;
  }
  // Detached is set after the content exists, so the structure keeps its data type without the
  // content.
  if (!attached) PKCS7_set_detached(p7.get(), 1);
  BIO* stream = PKCS7_dataInit(p7.get(), nullptr);
  if (!stream) {
    error_ = msg::kSignInit;
    return -1;
  }
  std::unique_ptr<BIO, BioFree> owner(stream);
  // Empty data skips the write; the flush still runs, so the digest is over zero bytes.
  if ((!data.empty() && BIO_write(stream, data.data(), static_cast<int>(data.size())) !=
                            static_cast<int>(data.size())) ||
      BIO_flush(stream) != 1) {
    error_ = msg::kSignWrite;
    return -1;
  }
  if (!PKCS7_dataFinal(p7.get(), stream)) {
    error_ = msg::kSignFinal;
    return -1;
  }
  std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
  if (!out || !PEM_write_bio_PKCS7(out.get(), p7.get())) {
    error_ = msg::kSignFinal;
    return -1;
  }
  pem = MemoryText(out.get());
  return 0;
}

// Decides by structure: GM/T 0010 SignedData goes to the SM2 check with gmEngine's public keys,
// anything else to the PKCS#7 check.
int CMSEngine::Verify(const std::string& pem, std::string& content) {
  ReleaseKey();
  content.clear();
  std::vector<uint8_t> der;
  if (!Pkcs7Der(pem, der)) return -1;
  if (sm2::IsSignedData(der)) {
    interface_ = "SKF";
    ENGINE* gm = Module(KeyModule::kGmEngine);
    if (!gm) return -1;
    X509* first = nullptr;
    int rc = sm2::VerifySignedData(der, [gm](X509* c) { return ModulePublicKey(gm, c); }, content,
                                   error_, &first);
    // The first signer's certificate handed back is not used further here, only freed.
    X509_free(first);
    return rc;
  }
  return VerifyRsa(der, content);
}

// Returns the attached content when every signer checks. The first signer's certificate picks the
// module; a detached signature is refused since there is no content to hash.
int CMSEngine::VerifyRsa(const std::vector<uint8_t>& der, std::string& content) {
  const unsigned char* p = der.data();
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return -1;
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
  if (sk_PKCS7_SIGNER_INFO_num(signers) <= 0) {
    error_ = msg::kVerifyFailed;
    return -1;
  }
  // Looks up a signer's certificate by issuer and serial among the certificates the structure
  // carries; a signer whose certificate is absent fails below.
  auto signerCert = [&](PKCS7_SIGNER_INFO* si) {
    return X509_find_by_issuer_and_serial(p7->d.sign->cert, si->issuer_and_serial->issuer,
                                          si->issuer_and_serial->serial);
  };
  X509* first = signerCert(sk_PKCS7_SIGNER_INFO_value(signers, 0));
  if (!first) {
    error_ = msg::kVerifyFailed;
    return -1;
  }
  KeyModule module = ChooseModuleFor(first);
  ENGINE* e = Module(module);
  if (!e) return -1;
  if (PKCS7_get_detached(p7.get())) {
    error_ = msg::kEmptyContent;
    return -1;
  }
  BIO* stream = PKCS7_dataInit(p7.get(), nullptr);
  if (!stream) {
    error_ = msg::kEmptyContent;
    return -1;
  }
  std::unique_ptr<BIO, BioFree> owner(stream);
  char buffer[4096];
  int n;
  while ((n = BIO_read(stream, buffer, sizeof(buffer))) > 0) content.append(buffer, static_cast<size_t>(n));
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, i);
    X509* cert = signerCert(si);
    bool ok = cert != nullptr;
    // With the capi module the library's own signer check runs; other modules hand out the public
    // key and VerifySignerWithKey does the same check with it.
    if (ok && module == KeyModule::kCapi) {
      ok = PKCS7_signatureVerify(stream, p7.get(), si, cert) > 0;
    } else if (ok) {
      std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(ModulePublicKey(e, cert), &EVP_PKEY_free);
      ok = key && VerifySignerWithKey(stream, p7.get(), si, key.get());
    }
    if (!ok) {
      // One failing signer fails the whole call and drops the content read so far.
      content.clear();
      error_ = msg::kVerifyFailed;
      return -1;
    }
  }
  // Empty content fails even when every signature checked.
  if (content.empty()) {
    error_ = msg::kEmptyContent;
    return -1;
  }
  return 0;
}

// Signs `text` with the signing key and returns Base64 of a fixed layout: 256 bytes holding the
// signature, zero-padded, then the certificate PEM. A 128-byte RSA signature fills bytes 0 to 127,
// bytes 128 to 255 stay zero, and a 1200-byte PEM gives 1456 bytes to encode.
int CMSEngine::RawSignEnvelope(const std::string& text, std::string& base64) {
  kind_ = 2;
  ReleaseKey();
  if (LoadKeyAndCertificate() != 0) return KeyOperationFailed();
  // The text's bytes up to its terminating zero.
  std::string bytes(text.c_str());
  std::vector<unsigned char> buffer(8192, 0);
  if (interface_ == "SKF") {
    // An SM2 key signs SM3 over Z and the text (the digest its module signs).
    sm2::Bytes e, sig;
    if (!sm2::MessageDigest(X509_get0_pubkey(cert_), reinterpret_cast<const uint8_t*>(bytes.data()),
                            bytes.size(), e) ||
        !SignDigestWithModuleKey(key_, e, sig) || sig.size() > 256) {
      error_ = msg::kSignFinal;
      return KeyOperationFailed();
    }
    // The SM2 signature is DER, so its length varies; the rest of the 256-byte slot stays zero.
    std::memcpy(buffer.data(), sig.data(), sig.size());
  } else {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key_, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    size_t length = buffer.size();
    // The RSA path hashes with SHA-1 and signs that digest with key_; a signature longer than 256
    // bytes would not fit its slot and fails.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1 ||
        !ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_sign(ctx.get(), buffer.data(), &length, digest, digestLength) != 1 || length > 256) {
      error_ = msg::kSignFinal;
      return KeyOperationFailed();
    }
  }
  // The PEM appended is certificateText_, the same text CertificateText() returns.
  const std::string& pem = certificateText_;
  // The buffer grows only when the PEM passes 7936 bytes (8192 less the slot); bytes past 256 plus
  // the PEM length are never encoded.
  if (256 + pem.size() > buffer.size()) buffer.resize(256 + pem.size());
  std::memcpy(buffer.data() + 256, pem.data(), pem.size());
  base64 = platform::crypt::Base64Encode(buffer.data(), 256 + pem.size());
  return 0;
}

}  // namespace cms
