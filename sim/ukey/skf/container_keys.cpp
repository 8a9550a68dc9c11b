/*
 * Rebuilds and caches a container's private keys, and converts SM2 and RSA public keys and SM2
 * ciphertexts between SKF's fixed-width blobs and the crypto layer. PrivateKey ties its cache to
 * the key record's generation, so any change in the store discards both cached keys. The blob
 * writers right-align big-endian values with PutRight, and the readers take the low 32 bytes of
 * each coordinate with Low32.
 */
#include "sim/ukey/skf/container_keys.h"

namespace ukey::skf {

ULONG PrivateKey(Container& c, const Key& key, const store::Container& rec, bool sign,
                 EVP_PKEY*& out) {
  // Both cached keys are dropped together, because a new generation may have replaced either pair.
  if (c.cachedGeneration != key.generation) {
    c.signKey.reset();
    c.encKey.reset();
    c.cachedGeneration = key.generation;
  }
  // A reference to the container's own slot means the parsed key stays cached there for later
  // calls.
  crypto::PKey& slot = sign ? c.signKey : c.encKey;
  const store::KeyPair& pair = sign ? rec.sign : rec.enc;
  if (!slot) {
    // A missing pair, or a pair with only a public part, answers SAR_KEYNOTFOUNTERR.
    if (!pair.Present() || pair.priv.empty()) return SAR_KEYNOTFOUNTERR;
    slot = rec.type == store::ContainerType::kRsa ? crypto::PrivateKeyFromDer(pair.priv)
                                                  : crypto::Sm2FromPrivate(pair.priv);
    // A parse failure leaves the slot empty, so the next call tries to parse again.
    if (!slot) return SAR_KEYINFOTYPEERR;
  }
  // The raw pointer stays valid only until a later call sees a new generation and resets the slot.
  out = slot.get();
  return SAR_OK;
}

crypto::PKey EccPublicFromBlob(const ECCPUBLICKEYBLOB* blob) {
  if (!blob || blob->BitLen != 256) return nullptr;
  return crypto::Sm2FromPublic(Low32(blob->XCoordinate), Low32(blob->YCoordinate));
}

void EccBlobFromXY(const Bytes& xy64, ECCPUBLICKEYBLOB* blob) {
  std::memset(blob, 0, sizeof *blob);
  blob->BitLen = 256;
  // Expects exactly 64 bytes: x first, then y, each right-aligned into its 64-byte field.
  PutRight(blob->XCoordinate, 64, Bytes(xy64.begin(), xy64.begin() + 32));
  PutRight(blob->YCoordinate, 64, Bytes(xy64.begin() + 32, xy64.end()));
}

void CipherToBlob(const crypto::Sm2Cipher& c, ECCCIPHERBLOB* blob) {
  PutRight(blob->XCoordinate, 64, c.x);
  PutRight(blob->YCoordinate, 64, c.y);
  std::memcpy(blob->HASH, c.hash.data(), 32);
  blob->CipherLen = static_cast<ULONG>(c.cipher.size());
  std::memcpy(blob->Cipher, c.cipher.data(), c.cipher.size());
}

bool CipherFromBlob(const ECCCIPHERBLOB* blob, crypto::Sm2Cipher& c) {
  // A CipherLen of zero or above kMaxEccPlain (2048) is refused before anything is copied.
  if (!blob || blob->CipherLen == 0 || blob->CipherLen > kMaxEccPlain) return false;
  c.x = Low32(blob->XCoordinate);
  c.y = Low32(blob->YCoordinate);
  c.hash.assign(blob->HASH, blob->HASH + 32);
  c.cipher.assign(blob->Cipher, blob->Cipher + blob->CipherLen);
  return true;
}

crypto::PKey RsaPublicFromBlob(const RSAPUBLICKEYBLOB* blob) {
  if (!blob || (blob->BitLen != 1024 && blob->BitLen != 2048)) return nullptr;
  // For example, BitLen 1024 gives 128 bytes, taken from the last 128 bytes of the right-aligned
  // Modulus field.
  size_t len = blob->BitLen / 8;
  crypto::RsaParts parts;
  parts.n.assign(blob->Modulus + MAX_RSA_MODULUS_LEN - len, blob->Modulus + MAX_RSA_MODULUS_LEN);
  // The whole exponent field is copied, leading zeros included.
  parts.e.assign(blob->PublicExponent, blob->PublicExponent + MAX_RSA_EXPONENT_LEN);
  return crypto::RsaFromParts(parts, false);
}

bool RsaBlobFromKey(EVP_PKEY* key, RSAPUBLICKEYBLOB* blob) {
  crypto::RsaParts parts;
  // Values wider than the blob's fields are refused rather than cut short.
  if (!crypto::RsaExport(key, parts, false) || parts.n.size() > MAX_RSA_MODULUS_LEN ||
      parts.e.size() > MAX_RSA_EXPONENT_LEN)
    return false;
  std::memset(blob, 0, sizeof *blob);
  blob->AlgID = SGD_RSA;
  // BitLen comes from the modulus byte count, so a 256-byte modulus gives 2048.
  blob->BitLen = static_cast<ULONG>(parts.n.size() * 8);
  PutRight(blob->Modulus, MAX_RSA_MODULUS_LEN, parts.n);
  PutRight(blob->PublicExponent, MAX_RSA_EXPONENT_LEN, parts.e);
  return true;
}

}  // namespace ukey::skf
