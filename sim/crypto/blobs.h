// The GM/T 0016 byte forms of keys and ciphertexts (platform/skf/skf.h) and
// the algorithm identifiers of its block ciphers: numbers big-endian and
// right-aligned in their fixed-width fields (ECC 64 bytes, RSA modulus 256).
#pragma once

#include "platform/skf/skf.h"
#include "sim/crypto/gm_crypto.h"

namespace simcrypto {

// The last 32 bytes of a 64-byte coordinate field.
Bytes Low32(const uint8_t* field64);
// `value` right-aligned in `width` bytes, zeros before it.
void PutRight(uint8_t* field, size_t width, const Bytes& value);

// ECCPUBLICKEYBLOB <-> key; null for a blob that is not a 256-bit curve point.
PKey EccPublicFromBlob(const ECCPUBLICKEYBLOB* blob);
void EccBlobFromXY(const Bytes& xy64, ECCPUBLICKEYBLOB* blob);

// ECCCIPHERBLOB <-> SM2 ciphertext. The caller's blob must hold
// `cipher.size()` bytes of Cipher.
void CipherToBlob(const Sm2Cipher& c, ECCCIPHERBLOB* blob);
bool CipherFromBlob(const ECCCIPHERBLOB* blob, Sm2Cipher& c);
inline constexpr uint32_t kMaxEccPlain = 2048;

// RSAPUBLICKEYBLOB <-> key.
PKey RsaPublicFromBlob(const RSAPUBLICKEYBLOB* blob);
bool RsaBlobFromKey(EVP_PKEY* key, RSAPUBLICKEYBLOB* blob);
// RSAPRIVATEKEYBLOB <-> key (1024 and 2048 bits).
bool RsaPrivateBlobFromKey(EVP_PKEY* key, RSAPRIVATEKEYBLOB* blob);
PKey RsaKeyFromPrivateBlob(const RSAPRIVATEKEYBLOB* blob);

// The mode of a block cipher identifier (SGD_SM1_*, SGD_SSF33_*, SGD_SMS4_*);
// SM1 and SSF33 are served with SM4. False for any other identifier.
bool BlockModeOf(uint32_t algId, BlockMode& mode, bool& isMac);

}  // namespace simcrypto
