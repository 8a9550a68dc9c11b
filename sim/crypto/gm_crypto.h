// The simulators' algorithms on OpenSSL 3 (the soft key, the CA and the
// authority share them), in the byte forms the SKF interface uses: SM2 points and scalars as
// 32-byte big-endian numbers, SM2 ciphertext as C1 (x, y), C3 (the SM3 hash) and C2, RSA numbers
// big-endian.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simcrypto {

using Bytes = std::vector<uint8_t>;

struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

// ---- helpers ----
std::string ToHex(const uint8_t* data, size_t len, bool upper = false);
inline std::string ToHex(const Bytes& b, bool upper = false) {
  return ToHex(b.data(), b.size(), upper);
}
// False for odd length or a non-hex character.
bool FromHex(std::string_view hex, Bytes& out);
bool RandomBytes(uint8_t* out, size_t len);
// Constant-time comparison of equal-length buffers.
bool SameBytes(const Bytes& a, const Bytes& b);

// ---- SM3 ----
Bytes Sm3(const uint8_t* data, size_t len);
// The SM2 user digest Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA).
Bytes Sm2Z(const Bytes& pubX, const Bytes& pubY, const uint8_t* id, size_t idLen);
// The identifier every party uses when none is given.
inline constexpr std::string_view kSm2DefaultId = "1234567812345678";

// ---- SM2 ----
// True for a private scalar d with 1 <= d <= n - 2 (n the group order), the
// only ones an SM2 signer can use: with d = n - 1, 1 + d has no inverse
// modulo n and a signer would draw nonces for ever.
bool Sm2ScalarUsable(const Bytes& d);
// A new key pair from a random scalar; an unusable one is drawn again, at
// most kSm2Draws times in all (null after that).
PKey Sm2Generate();
inline constexpr int kSm2Draws = 8;
// Sm2Generate with the 32-byte scalars `draw` gives (tests give their own).
PKey Sm2GenerateFrom(const std::function<Bytes()>& draw);
// From the 32-byte private scalar; the public point is derived. Null when
// the scalar is not usable.
PKey Sm2FromPrivate(const Bytes& d);
// From the 32-byte coordinates; null when the point is not on the curve.
PKey Sm2FromPublic(const Bytes& x, const Bytes& y);
bool Sm2Private(EVP_PKEY* key, Bytes& d);
bool Sm2Public(EVP_PKEY* key, Bytes& x, Bytes& y);

// Signs a 32-byte digest e (the caller has hashed Z and the message). False,
// without signing, for a key whose scalar is not usable, so that every call
// returns.
bool Sm2SignDigest(EVP_PKEY* key, const uint8_t* e, size_t eLen, Bytes& r, Bytes& s);
bool Sm2VerifyDigest(EVP_PKEY* key, const uint8_t* e, size_t eLen, const Bytes& r, const Bytes& s);

// SM2 key exchange. One party's side: its long-term private scalar d, its
// ephemeral private scalar r and the x coordinate of the ephemeral point.
struct Sm2ExchangeParty {
  Bytes d, r, rx;
};
// The other party's long-term public point and ephemeral point.
struct Sm2ExchangePeer {
  Bytes x, y, rx, ry;
};
// The shared key of `length` bytes. Both sides pass the initiator's Z first.
// False for a scalar out of range, a point not on the curve, or a shared
// point at infinity.
bool Sm2ExchangeKey(const Sm2ExchangeParty& self, const Sm2ExchangePeer& peer,
                    const Bytes& zInitiator, const Bytes& zResponder, size_t length, Bytes& key);
// The SM3 key derivation: SM3(z || counter) for counter = 1, 2, ... (32-bit
// big-endian), joined and cut to `length` bytes.
Bytes Sm3Kdf(const Bytes& z, size_t length);

struct Sm2Cipher {
  Bytes x, y;    // C1, 32 bytes each
  Bytes hash;    // C3, 32 bytes
  Bytes cipher;  // C2, as long as the plain text
};
bool Sm2Encrypt(EVP_PKEY* pub, const uint8_t* plain, size_t len, Sm2Cipher& out);
bool Sm2Decrypt(EVP_PKEY* key, const Sm2Cipher& in, Bytes& plain);

// ---- SM4 (also standing in for SM1 and SSF33) ----
enum class BlockMode { kEcb, kCbc, kCfb, kOfb };
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
// A cipher context ready for Update/Final; null on bad key or IV length.
CipherCtx Sm4Start(BlockMode mode, bool encrypt, const Bytes& key, const Bytes& iv, bool padding);
bool CipherUpdate(EVP_CIPHER_CTX* ctx, const uint8_t* in, size_t len, Bytes& out);
bool CipherFinal(EVP_CIPHER_CTX* ctx, Bytes& out);
// One-shot SM4-ECB without padding (device authentication, key blobs).
bool Sm4EcbEncrypt(const Bytes& key, const Bytes& in, Bytes& out);
bool Sm4EcbDecrypt(const Bytes& key, const Bytes& in, Bytes& out);
// SM4-ECB over whole blocks whose sender may or may not have padded: the
// PKCS#5 padding is taken off when it checks, else the plain text is kept
// as it is.
bool Sm4EcbDecryptEitherPadding(const Bytes& key, const Bytes& in, Bytes& out);

// ---- RSA ----
PKey RsaGenerate(unsigned bits);
struct RsaParts {
  Bytes n, e, d, p, q, dp, dq, qinv;
};
bool RsaExport(EVP_PKEY* key, RsaParts& parts, bool withPrivate);
// Null when the parts do not make a consistent key.
PKey RsaFromParts(const RsaParts& parts, bool withPrivate);
// PKCS#1 v1.5 type 1 over the caller's bytes (normally a DigestInfo).
bool RsaSignRaw(EVP_PKEY* key, const uint8_t* data, size_t len, Bytes& sig);
bool RsaVerifyRaw(EVP_PKEY* key, const uint8_t* data, size_t len, const uint8_t* sig,
                  size_t sigLen);
bool RsaEncrypt(EVP_PKEY* pub, const uint8_t* data, size_t len, Bytes& out);
bool RsaDecrypt(EVP_PKEY* key, const uint8_t* data, size_t len, Bytes& out);
// Raw modular exponentiation with the public or private exponent.
bool RsaRaw(EVP_PKEY* key, bool usePrivate, const uint8_t* in, size_t len, Bytes& out);

// DER of a private key (PKCS#8) and back; used to keep RSA keys in the store.
Bytes PrivateKeyDer(EVP_PKEY* key);
PKey PrivateKeyFromDer(const Bytes& der);

}  // namespace simcrypto
