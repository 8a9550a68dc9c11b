// Private keys of a container, rebuilt from the key record only when the
// record changed (so a signing loop does not parse the key every time), and
// the conversions between SKF blobs and the crypto layer.
#pragma once

#include "sim/ukey/skf/session.h"

namespace ukey::skf {

// The container's signing (sign = true) or encryption private key. The
// caller holds c.mutex while it uses `out`.
ULONG PrivateKey(Container& c, const Key& key, const store::Container& rec, bool sign,
                 EVP_PKEY*& out);

// ECCPUBLICKEYBLOB <-> key; null for a blob that is not a 256-bit curve point.
crypto::PKey EccPublicFromBlob(const ECCPUBLICKEYBLOB* blob);
void EccBlobFromXY(const Bytes& xy64, ECCPUBLICKEYBLOB* blob);

// ECCCIPHERBLOB <-> SM2 ciphertext. The caller's blob must hold
// `cipher.size()` bytes of Cipher.
void CipherToBlob(const crypto::Sm2Cipher& c, ECCCIPHERBLOB* blob);
bool CipherFromBlob(const ECCCIPHERBLOB* blob, crypto::Sm2Cipher& c);
inline constexpr ULONG kMaxEccPlain = 2048;

// RSAPUBLICKEYBLOB <-> key.
crypto::PKey RsaPublicFromBlob(const RSAPUBLICKEYBLOB* blob);
bool RsaBlobFromKey(EVP_PKEY* key, RSAPUBLICKEYBLOB* blob);

}  // namespace ukey::skf
