/*
 * Builds and opens SM2 EnvelopedData. EnvelopeWriter needs Begin, then Update calls totalling
 * exactly the announced length, then Finish: Begin encrypts a fresh SM4 key to the recipient,
 * computes every DER length from the padded size in advance and writes all headers, so Update
 * streams ciphertext straight through a Base64 BIO without holding the whole content.
 * OpenEnvelopedData finds the recipient info by issuer and serial, unwraps the key through the
 * caller's transport and decrypts in 4096-byte pieces to the sink.
 */
#include "control/cms/sm2_enveloped_data.h"

#include <openssl/pkcs7.h>
#include <openssl/rand.h>

#include <memory>

#include "control/cms/gm_asn1.h"
#include "control/cms/gm_oids.h"

namespace cms::sm2 {
namespace {

constexpr size_t kKeyLength = 16;
constexpr size_t kBlock = 16;

struct EnvelopeFree {
  void operator()(PKCS7_ENVELOPE* p) const { PKCS7_ENVELOPE_free(p); }
};

using gm::Append;
using gm::Encode;
using gm::Oid;
using gm::OidDer;
using gm::SameOid;
// The recipient info: version 0, the certificate's issuer and serial, SM2
// encryption, the SM2Cipher of the content key.
Bytes RecipientInfoDer(X509* cert, const Bytes& key) {
  EVP_PKEY* pub = AsSm2PublicKey(X509_get0_pubkey(cert));
  if (!pub) return {};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pub, nullptr);
  Bytes cipher;
  size_t length = 0;
  // The first encrypt with no output buffer only reports the maximum cipher length; the second
  // writes and may shorten it.
  if (ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
      EVP_PKEY_encrypt(ctx, nullptr, &length, key.data(), key.size()) == 1) {
    cipher.resize(length);
    if (EVP_PKEY_encrypt(ctx, cipher.data(), &length, key.data(), key.size()) == 1)
      cipher.resize(length);
    else
      cipher.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pub);
  if (cipher.empty()) return {};
  PKCS7_RECIP_INFO* ri = PKCS7_RECIP_INFO_new();
  Bytes out;
  if (ri && ASN1_INTEGER_set(ri->version, 0) == 1 &&
      X509_NAME_set(&ri->issuer_and_serial->issuer, X509_get_issuer_name(cert)) == 1 &&
      X509_ALGOR_set0(ri->key_enc_algor, Oid(gm::kSm2Encrypt), V_ASN1_UNDEF, nullptr) == 1 &&
      ASN1_STRING_set(ri->enc_key, cipher.data(), static_cast<int>(cipher.size())) == 1) {
    // The new recipient info's serial is replaced by a copy of the certificate's.
    ASN1_INTEGER_free(ri->issuer_and_serial->serial);
    ri->issuer_and_serial->serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
    out = Encode(ri, i2d_PKCS7_RECIP_INFO);
  }
  PKCS7_RECIP_INFO_free(ri);
  return out;
}

Bytes Sm4CbcAlgorithmDer(const Bytes& iv) {
  X509_ALGOR* alg = X509_ALGOR_new();
  ASN1_OCTET_STRING* params = ASN1_OCTET_STRING_new();
  Bytes out;
  if (alg && params && ASN1_OCTET_STRING_set(params, iv.data(), static_cast<int>(iv.size())) == 1 &&
      X509_ALGOR_set0(alg, Oid(gm::kSm4Cbc), V_ASN1_OCTET_STRING, params) == 1) {
    // The algorithm now owns the parameters, so the pointer is cleared to keep the free below from
    // releasing them twice.
    params = nullptr;
    out = Encode(alg, i2d_X509_ALGOR);
  }
  ASN1_OCTET_STRING_free(params);
  X509_ALGOR_free(alg);
  return out;
}

}  // namespace

EnvelopeWriter::~EnvelopeWriter() {
  EVP_CIPHER_CTX_free(cipher_);
  if (base64_) {
    // Popped first so freeing the Base64 filter leaves the caller's `out` BIO alive.
    BIO_pop(base64_);
    BIO_free(base64_);
  }
}

bool EnvelopeWriter::Emit(const uint8_t* data, size_t size) {
  while (size > 0) {
    // BIO_write takes an int length, so large writes go in 64 KiB pieces.
    int chunk = size > 65536 ? 65536 : static_cast<int>(size);
    if (BIO_write(base64_, data, chunk) != chunk) return false;
    data += chunk;
    size -= static_cast<size_t>(chunk);
  }
  return true;
}

bool EnvelopeWriter::Begin(X509* recipient, uint64_t plainLength, BIO* out) {
  Bytes key(kKeyLength), iv(kBlock);
  if (!out || RAND_bytes(key.data(), static_cast<int>(key.size())) != 1 ||
      RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1)
    return false;
  Bytes recipientInfo = RecipientInfoDer(recipient, key);
  Bytes algorithm = Sm4CbcAlgorithmDer(iv);
  if (recipientInfo.empty() || algorithm.empty()) return false;
  cipher_ = EVP_CIPHER_CTX_new();
  if (!cipher_ || EVP_EncryptInit_ex(cipher_, EVP_sm4_cbc(), nullptr, key.data(), iv.data()) != 1)
    return false;
  // The key is wiped once the cipher context holds it.
  OPENSSL_cleanse(key.data(), key.size());
  expected_ = plainLength;
  // CBC with PKCS#7 padding always adds 1 to 16 bytes: 32 plain bytes give 48, 0 give 16, 15 give
  // 16.
  uint64_t cipherLength = (plainLength / kBlock + 1) * kBlock;

  // EncryptedContentInfo ::= SEQUENCE { contentType, contentEncryptionAlgorithm,
  //                                     encryptedContent [0] IMPLICIT OCTET STRING }
  Bytes contentHeader = gm::DerHeader(0x80, cipherLength);
  Bytes eciFront = OidDer(gm::kData);
  Append(eciFront, algorithm);
  Append(eciFront, contentHeader);
  // Each header needs its full length up front, so every length adds cipherLength to the bytes
  // actually built; the ciphertext itself is emitted later by Update and Finish.
  uint64_t eciLength = eciFront.size() + cipherLength;
  Bytes eci = gm::DerHeader(0x30, eciLength);
  Append(eci, eciFront);
  // EnvelopedData ::= SEQUENCE { version, SET OF RecipientInfo, EncryptedContentInfo }
  Bytes envFront = {0x02, 0x01, 0x00};
  Append(envFront, gm::DerHeader(0x31, recipientInfo.size()));
  Append(envFront, recipientInfo);
  Append(envFront, eci);
  uint64_t envLength = envFront.size() + cipherLength;
  Bytes env = gm::DerHeader(0x30, envLength);
  Append(env, envFront);
  // ContentInfo ::= SEQUENCE { contentType, content [0] EXPLICIT }
  Bytes explicitHeader = gm::DerHeader(0xA0, env.size() + cipherLength);
  Bytes typeOid = OidDer(gm::kEnvelopedData);
  // `front` ends at the first byte of the encrypted content, so everything written after it is
  // ciphertext.
  Bytes front = gm::DerHeader(0x30, typeOid.size() + explicitHeader.size() + env.size() + cipherLength);
  Append(front, typeOid);
  Append(front, explicitHeader);
  Append(front, env);

  static const char kBegin[] = "-----BEGIN PKCS7-----\n";
  // The armour line goes to `out` directly, before the Base64 filter is pushed on top.
  if (BIO_write(out, kBegin, sizeof(kBegin) - 1) != static_cast<int>(sizeof(kBegin) - 1))
    return false;
  base64_ = BIO_new(BIO_f_base64());
  if (!base64_) return false;
  out_ = out;
  BIO_push(base64_, out_);
  return Emit(front.data(), front.size());
}

bool EnvelopeWriter::Update(const uint8_t* data, size_t size) {
  if (!cipher_ || !base64_) return false;
  seen_ += size;
  // More bytes than announced would contradict the lengths already written, so the call fails.
  if (seen_ > expected_) return false;
  // Encrypting may hand back up to one block more than it was given.
  Bytes buffer(size + kBlock);
  int n = 0;
  if (EVP_EncryptUpdate(cipher_, buffer.data(), &n, data, static_cast<int>(size)) != 1) return false;
  return Emit(buffer.data(), static_cast<size_t>(n));
}

bool EnvelopeWriter::Finish() {
  if (!cipher_ || !base64_ || seen_ != expected_) return false;
  // The final step yields at most one block; the buffer holds two.
  uint8_t last[kBlock * 2];
  int n = 0;
  if (EVP_EncryptFinal_ex(cipher_, last, &n) != 1 || !Emit(last, static_cast<size_t>(n)) ||
      BIO_flush(base64_) != 1)
    return false;
  static const char kEnd[] = "-----END PKCS7-----\n";
  return BIO_write(out_, kEnd, sizeof(kEnd) - 1) == static_cast<int>(sizeof(kEnd) - 1) &&
         BIO_flush(out_) == 1;
}

namespace {

PKCS7_ENVELOPE* ReadEnvelope(const Bytes& der) {
  return gm::ReadContentOfType(der, gm::kEnvelopedData, d2i_PKCS7_ENVELOPE);
}

}  // namespace

bool IsEnvelopedData(const Bytes& der) {
  return gm::IsContentOfType(der, gm::kEnvelopedData);
}

int OpenEnvelopedData(const Bytes& der, X509* cert, const KeyTransport& transport, const Sink& sink,
                      int* why, const ContentSource& source) {
  int dummy = 0;
  // Lets every failure set `reason` whether or not the caller asked for it.
  int& reason = why ? *why : dummy;
  std::unique_ptr<PKCS7_ENVELOPE, EnvelopeFree> env(ReadEnvelope(der));
  if (!env || !env->enc_data || !env->enc_data->algorithm) {
    reason = 1;
    return -1;
  }
  PKCS7_RECIP_INFO* mine = nullptr;
  for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(env->recipientinfo); ++i) {
    PKCS7_RECIP_INFO* ri = sk_PKCS7_RECIP_INFO_value(env->recipientinfo, i);
    // The recipient info is the one whose issuer and serial match `cert`; the first match wins.
    if (X509_NAME_cmp(ri->issuer_and_serial->issuer, X509_get_issuer_name(cert)) == 0 &&
        ASN1_INTEGER_cmp(ri->issuer_and_serial->serial, X509_get0_serialNumber(cert)) == 0) {
      mine = ri;
      break;
    }
  }
  if (!mine) {
    reason = 2;
    return -1;
  }
  const ASN1_OBJECT* algorithm = nullptr;
  int paramType = 0;
  const void* param = nullptr;
  X509_ALGOR_get0(&algorithm, &paramType, &param, env->enc_data->algorithm);
  const ASN1_OCTET_STRING* iv = static_cast<const ASN1_OCTET_STRING*>(param);
  // Only SM4-CBC with a 16-byte octet-string IV is accepted; anything else counts as unreadable.
  if (!SameOid(algorithm, gm::kSm4Cbc) || paramType != V_ASN1_OCTET_STRING || !iv ||
      ASN1_STRING_length(iv) != static_cast<int>(kBlock)) {
    reason = 1;
    return -1;
  }
  Bytes wrapped(ASN1_STRING_get0_data(mine->enc_key),
                ASN1_STRING_get0_data(mine->enc_key) + ASN1_STRING_length(mine->enc_key));
  Bytes key;
  // The unwrapped key must be exactly 16 bytes for SM4.
  if (!transport(wrapped, key) || key.size() != kKeyLength) {
    reason = 3;
    return -1;
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, key.data(),
                                      ASN1_STRING_get0_data(iv)) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  const ASN1_OCTET_STRING* content = env->enc_data->enc_data;
  // Detached content needs a source; with neither, nothing can be decrypted.
  if (!ok || (!content && !source)) {
    reason = 3;
    return -1;
  }
  // The content in the structure, else from the source, in blocks.
  const uint8_t* data = content ? ASN1_STRING_get0_data(content) : nullptr;
  size_t left = content ? static_cast<size_t>(ASN1_STRING_length(content)) : 0;
  // Output room is one block above the input piece, as decryption may release held-back bytes.
  Bytes in(4096), out(4096 + kBlock);
  for (;;) {
    size_t chunk = 0;
    const uint8_t* piece = nullptr;
    if (content) {
      chunk = left > 4096 ? 4096 : left;
      piece = data;
      data += chunk;
      left -= chunk;
    } else {
      int got = source(in.data(), static_cast<int>(in.size()));
      if (got < 0) {
        reason = 3;
        return -1;
      }
      chunk = static_cast<size_t>(got);
      piece = in.data();
    }
    // A zero piece ends the loop: the embedded content is used up or the source reports its end.
    if (chunk == 0) break;
    int n = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &n, piece, static_cast<int>(chunk)) != 1) {
      reason = 3;
      return -1;
    }
    if (n > 0 && !sink(out.data(), static_cast<size_t>(n))) {
      reason = 4;
      return -1;
    }
  }
  int n = 0;
  // The final step checks the padding; pieces sent to the sink earlier stay delivered even when it
  // fails.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data(), &n) != 1) {
    reason = 3;
    return -1;
  }
  if (n > 0 && !sink(out.data(), static_cast<size_t>(n))) {
    reason = 4;
    return -1;
  }
  return 0;
}

}  // namespace cms::sm2
