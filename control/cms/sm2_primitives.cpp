/*
 * Computes the SM2 digests and checks SM2 signatures through OpenSSL's provider interface.
 * UserDigest builds the identity digest Z from the identity length in bits, the identity, the
 * curve's a, b and generator coordinates, and the key's public point, each field padded to 32
 * bytes. MessageDigest hashes Z followed by the message with SM3 to give e. VerifyDigest rebuilds
 * the key through AsSm2PublicKey and then verifies a DER signature over e, so a plain EC key on
 * the SM2 curve is accepted too.
 */
#include "control/cms/sm2_primitives.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>

#include "control/cms/gm_oids.h"

namespace cms::sm2 {
namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Writes n big-endian and left-padded with zeros to exactly 32 bytes, so every field of Z has the
// same width. A value that needs more than 32 bytes makes BN_bn2binpad return -1, and the append
// fails.
bool Append32(const BIGNUM* n, Bytes& out) {
  unsigned char buffer[32];
  if (BN_bn2binpad(n, buffer, 32) != 32) return false;
  out.insert(out.end(), buffer, buffer + 32);
  return true;
}

// Accepts the key when its group name resolves to the SM2 NID, either as a short name or as any
// text form OBJ_txt2nid reads. A key with no group name fails, and so does a name too long for the
// 64-byte buffer.
bool IsSm2Curve(EVP_PKEY* key) {
  char group[64] = {};
  size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group),
                                     &length) != 1)
    return false;
  return OBJ_sn2nid(group) == NID_sm2 || OBJ_txt2nid(group) == NID_sm2;
}

}  // namespace

// On any digest failure the result is an empty vector, so callers test its size instead of a
// status.
Bytes Sm3(const uint8_t* data, size_t size) {
  Bytes out(32);
  unsigned int length = 0;
  if (EVP_Digest(data, size, out.data(), &length, EVP_sm3(), nullptr) != 1 || length != 32)
    out.clear();
  return out;
}

bool UserDigest(EVP_PKEY* key, const std::string& id, Bytes& z) {
  z.clear();
  // ENTL holds the identity length in bits in two bytes, which caps the identity at 8191 bytes.
  // 8191 * 8 = 65528 fits in 16 bits, but 8192 * 8 = 65536 does not.
  if (!key || !IsSm2Curve(key) || id.size() > 8191) return false;
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) != 1 ||
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) != 1) {
    // The first getter may have allocated before the second failed, and BN_free accepts null, so
    // both are freed.
    BN_free(x);
    BN_free(y);
    return false;
  }
  Bn px(x), py(y);
  // The curve parameters come from the built-in SM2 group because IsSm2Curve has already tied the
  // key to that curve.
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_sm2),
                                                            &EC_GROUP_free);
  Bn p(BN_new()), a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
  if (!group || !p || !a || !b || !gx || !gy ||
      EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), nullptr) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), gx.get(),
                                      gy.get(), nullptr) != 1)
    return false;
  Bytes input;
  // A 16-byte identity gives bits = 128, so ENTL is the two bytes 0x00 0x80.
  size_t bits = id.size() * 8;
  input.push_back(static_cast<uint8_t>(bits >> 8));
  input.push_back(static_cast<uint8_t>(bits & 0xff));
  input.insert(input.end(), id.begin(), id.end());
  // This order matches the Z formula. The hashed input is 2 + id.size() + 6 * 32 bytes long.
  for (const BIGNUM* n : {a.get(), b.get(), gx.get(), gy.get(), px.get(), py.get()})
    if (!Append32(n, input)) return false;
  z = Sm3(input);
  return z.size() == 32;
}

bool MessageDigest(EVP_PKEY* key, const uint8_t* message, size_t size, Bytes& e) {
  Bytes z;
  if (!UserDigest(key, gm::kDefaultUserId, z)) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // e is sized first so that EVP_DigestFinal_ex writes its 32 bytes in place. It is emptied on any
  // failure.
  e.assign(32, 0);
  unsigned int length = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sm3(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, z.data(), z.size()) == 1 &&
            EVP_DigestUpdate(ctx, message, size) == 1 &&
            EVP_DigestFinal_ex(ctx, e.data(), &length) == 1 && length == 32;
  EVP_MD_CTX_free(ctx);
  if (!ok) e.clear();
  return ok;
}

EVP_PKEY* AsSm2PublicKey(EVP_PKEY* key) {
  if (!key || !IsSm2Curve(key)) return nullptr;
  // The uncompressed point of a 256-bit curve takes 65 bytes. An encoding longer than this buffer
  // makes the getter fail, and the function then returns null.
  unsigned char point[200];
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point),
                                      &length) != 1)
    return nullptr;
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* out = nullptr;
  // A key built by name has OpenSSL's SM2 type, which makes EVP_PKEY_verify use the SM2 scheme.
  // The group name and the encoded point are all it needs.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  if (build && ctx &&
      OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) == 1 &&
      OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point, length) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1)
    EVP_PKEY_fromdata(ctx, &out, EVP_PKEY_PUBLIC_KEY, params);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  EVP_PKEY_CTX_free(ctx);
  return out;
}

bool VerifyDigest(EVP_PKEY* publicKey, const Bytes& e, const Bytes& signatureDer) {
  // The rebuilt key is owned here and freed after verifying. The caller's key is left as it was.
  EVP_PKEY* key = AsSm2PublicKey(publicKey);
  if (!key) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  // e is passed as the finished digest, so callers must give the e from MessageDigest and not the
  // message itself.
  bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
            EVP_PKEY_verify(ctx, signatureDer.data(), signatureDer.size(), e.data(), e.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace cms::sm2
