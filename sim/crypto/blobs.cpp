/*
 * Converts between the fixed-width GM/T 0016 blob structures and the key and ciphertext forms of
 * gm_crypto. Readers take the low end of each right-aligned field and pass the bytes to
 * Sm2FromPublic or RsaFromParts. Writers zero the blob first and right-align each number with
 * PutRight. BlockModeOf maps a block cipher identifier to a BlockMode and a MAC flag.
 */
#include "sim/crypto/blobs.h"

#include <algorithm>
#include <cstring>

namespace simcrypto {

Bytes Low32(const uint8_t* field64) {
  // A 256-bit number sits right-aligned, so the last 32 of the 64 bytes hold all of it and the
  // first 32 are ignored.
  return Bytes(field64 + 32, field64 + 64);
}

void PutRight(uint8_t* field, size_t width, const Bytes& value) {
  std::memset(field, 0, width);
  // A value longer than the field keeps only its last `width` bytes. A 32-byte X in a 64-byte
  // field lands at offset 32, after 32 zeros.
  size_t n = std::min(width, value.size());
  std::memcpy(field + width - n, value.data() + value.size() - n, n);
}

PKey EccPublicFromBlob(const ECCPUBLICKEYBLOB* blob) {
  // Only 256-bit blobs are read, and Sm2FromPublic returns null for a point off the curve.
  if (!blob || blob->BitLen != 256) return nullptr;
  return Sm2FromPublic(Low32(blob->XCoordinate), Low32(blob->YCoordinate));
}

void EccBlobFromXY(const Bytes& xy64, ECCPUBLICKEYBLOB* blob) {
  std::memset(blob, 0, sizeof *blob);
  blob->BitLen = 256;
  // The first 32 bytes of xy64 are X and the rest are Y, each right-aligned in its 64-byte field.
  PutRight(blob->XCoordinate, 64, Bytes(xy64.begin(), xy64.begin() + 32));
  PutRight(blob->YCoordinate, 64, Bytes(xy64.begin() + 32, xy64.end()));
}

void CipherToBlob(const Sm2Cipher& c, ECCCIPHERBLOB* blob) {
  PutRight(blob->XCoordinate, 64, c.x);
  PutRight(blob->YCoordinate, 64, c.y);
  std::memcpy(blob->HASH, c.hash.data(), 32);
  blob->CipherLen = static_cast<ULONG>(c.cipher.size());
  std::memcpy(blob->Cipher, c.cipher.data(), c.cipher.size());
}

bool CipherFromBlob(const ECCCIPHERBLOB* blob, Sm2Cipher& c) {
  // A ciphertext of zero bytes, or one longer than kMaxEccPlain (2048), is refused before
  // CipherLen is used to copy from Cipher.
  if (!blob || blob->CipherLen == 0 || blob->CipherLen > kMaxEccPlain) return false;
  c.x = Low32(blob->XCoordinate);
  c.y = Low32(blob->YCoordinate);
  c.hash.assign(blob->HASH, blob->HASH + 32);
  c.cipher.assign(blob->Cipher, blob->Cipher + blob->CipherLen);
  return true;
}

PKey RsaPublicFromBlob(const RSAPUBLICKEYBLOB* blob) {
  if (!blob || (blob->BitLen != 1024 && blob->BitLen != 2048)) return nullptr;
  size_t len = blob->BitLen / 8;
  RsaParts parts;
  // Only the last BitLen / 8 bytes of the modulus field are taken: 128 for 1024 bits and 256 for
  // 2048. The whole exponent field is read, and its leading zeros vanish once it becomes a number.
  parts.n.assign(blob->Modulus + MAX_RSA_MODULUS_LEN - len, blob->Modulus + MAX_RSA_MODULUS_LEN);
  parts.e.assign(blob->PublicExponent, blob->PublicExponent + MAX_RSA_EXPONENT_LEN);
  return RsaFromParts(parts, false);
}

bool RsaBlobFromKey(EVP_PKEY* key, RSAPUBLICKEYBLOB* blob) {
  RsaParts parts;
  if (!RsaExport(key, parts, false) || parts.n.size() > MAX_RSA_MODULUS_LEN ||
      parts.e.size() > MAX_RSA_EXPONENT_LEN)
    return false;
  std::memset(blob, 0, sizeof *blob);
  blob->AlgID = SGD_RSA;
  blob->BitLen = static_cast<ULONG>(parts.n.size() * 8);
  PutRight(blob->Modulus, MAX_RSA_MODULUS_LEN, parts.n);
  PutRight(blob->PublicExponent, MAX_RSA_EXPONENT_LEN, parts.e);
  return true;
}

bool RsaPrivateBlobFromKey(EVP_PKEY* k, RSAPRIVATEKEYBLOB* blob) {
  RsaParts p;
  if (!RsaExport(k, p, true) || p.n.size() > MAX_RSA_MODULUS_LEN) return false;
  std::memset(blob, 0, sizeof *blob);
  blob->AlgID = SGD_RSA;
  blob->BitLen = static_cast<ULONG>(p.n.size() * 8);
  PutRight(blob->Modulus, MAX_RSA_MODULUS_LEN, p.n);
  PutRight(blob->PublicExponent, MAX_RSA_EXPONENT_LEN, p.e);
  PutRight(blob->PrivateExponent, MAX_RSA_MODULUS_LEN, p.d);
  // Primes and CRT values are half the modulus width, so they go into half-width fields.
  PutRight(blob->Prime1, MAX_RSA_MODULUS_LEN / 2, p.p);
  PutRight(blob->Prime2, MAX_RSA_MODULUS_LEN / 2, p.q);
  PutRight(blob->Prime1Exponent, MAX_RSA_MODULUS_LEN / 2, p.dp);
  PutRight(blob->Prime2Exponent, MAX_RSA_MODULUS_LEN / 2, p.dq);
  PutRight(blob->Coefficient, MAX_RSA_MODULUS_LEN / 2, p.qinv);
  return true;
}

PKey RsaKeyFromPrivateBlob(const RSAPRIVATEKEYBLOB* blob) {
  if (blob->BitLen != 1024 && blob->BitLen != 2048) return nullptr;
  // For 2048 bits, n = 256 and h = 128. The modulus and private exponent take the last 256 bytes
  // of their fields, and the primes and CRT values take the last 128 of theirs.
  size_t n = blob->BitLen / 8, h = n / 2;
  auto tail = [](const BYTE* field, size_t width, size_t len) {
    return Bytes(field + width - len, field + width);
  };
  RsaParts p;
  p.n = tail(blob->Modulus, MAX_RSA_MODULUS_LEN, n);
  p.e = tail(blob->PublicExponent, MAX_RSA_EXPONENT_LEN, MAX_RSA_EXPONENT_LEN);
  p.d = tail(blob->PrivateExponent, MAX_RSA_MODULUS_LEN, n);
  p.p = tail(blob->Prime1, MAX_RSA_MODULUS_LEN / 2, h);
  p.q = tail(blob->Prime2, MAX_RSA_MODULUS_LEN / 2, h);
  p.dp = tail(blob->Prime1Exponent, MAX_RSA_MODULUS_LEN / 2, h);
  p.dq = tail(blob->Prime2Exponent, MAX_RSA_MODULUS_LEN / 2, h);
  p.qinv = tail(blob->Coefficient, MAX_RSA_MODULUS_LEN / 2, h);
  return RsaFromParts(p, true);
}

bool BlockModeOf(uint32_t algId, BlockMode& mode, bool& isMac) {
  // The bits above the low byte name the family and must be one of three values; the low byte
  // picks the mode. For example, 0x402 gives family 0x400 and low byte 0x02, which is CBC.
  uint32_t family = algId & 0xFFFFFF00u;
  if (family != 0x100 && family != 0x200 && family != 0x400) return false;
  isMac = false;
  switch (algId & 0xFF) {
    case 0x01:
      mode = BlockMode::kEcb;
      return true;
    case 0x02:
      mode = BlockMode::kCbc;
      return true;
    case 0x04:
      mode = BlockMode::kCfb;
      return true;
    case 0x08:
      mode = BlockMode::kOfb;
      return true;
    case 0x10:
      // The 0x10 mode is CBC with isMac set; every other accepted mode leaves isMac false.
      mode = BlockMode::kCbc;
      isMac = true;
      return true;
    default:
      return false;
  }
}

}  // namespace simcrypto
