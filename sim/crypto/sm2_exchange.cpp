// SM2 key exchange: both parties hold a long-term pair and make an ephemeral
// one; each combines its own two private scalars with the other's two public
// points and derives the same key from the common point and both Z digests.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "sim/crypto/gm_crypto.h"
#include "sim/crypto/openssl_types.h"

namespace simcrypto {
namespace {

Bn Number(const Bytes& b) {
  return Bn(b.size() == 32 ? BN_bin2bn(b.data(), 32, nullptr) : nullptr);
}

// The point (x, y), or null when it is not on the curve (or is the point at
// infinity, which has no affine form).
Point CurvePoint(const Bytes& x, const Bytes& y, BN_CTX* ctx) {
  Bn bx = Number(x), by = Number(y);
  Point p(EC_POINT_new(Sm2Group()));
  if (!bx || !by || !p ||
      EC_POINT_set_affine_coordinates(Sm2Group(), p.get(), bx.get(), by.get(), ctx) != 1 ||
      EC_POINT_is_on_curve(Sm2Group(), p.get(), ctx) != 1)
    return nullptr;
  return p;
}

// x̄ = 2^w + (x mod 2^w) with w = ceil(ceil(log2 n) / 2) - 1, 127 for SM2.
Bn Truncated(const Bytes& x) {
  Bn v = Number(x);
  // BN_mask_bits refuses a number already shorter than the mask.
  if (!v || (BN_num_bits(v.get()) > 127 && BN_mask_bits(v.get(), 127) != 1) ||
      BN_set_bit(v.get(), 127) != 1)
    return nullptr;
  return v;
}

}  // namespace

Bytes Sm3Kdf(const Bytes& z, size_t length) {
  Bytes out;
  Bytes block = z;
  block.resize(z.size() + 4);
  for (uint32_t counter = 1; out.size() < length; ++counter) {
    block[z.size()] = static_cast<uint8_t>(counter >> 24);
    block[z.size() + 1] = static_cast<uint8_t>(counter >> 16);
    block[z.size() + 2] = static_cast<uint8_t>(counter >> 8);
    block[z.size() + 3] = static_cast<uint8_t>(counter);
    Bytes h = Sm3(block.data(), block.size());
    if (h.size() != 32) return {};
    out.insert(out.end(), h.begin(), h.end());
  }
  out.resize(length);
  return out;
}

bool Sm2ExchangeKey(const Sm2ExchangeParty& self, const Sm2ExchangePeer& peer,
                    const Bytes& zInitiator, const Bytes& zResponder, size_t length, Bytes& key) {
  key.clear();
  if (length == 0 || zInitiator.size() != 32 || zResponder.size() != 32) return false;
  BnCtx ctx(BN_CTX_new());
  const BIGNUM* order = EC_GROUP_get0_order(Sm2Group());
  Bn d = Number(self.d), r = Number(self.r);
  Bn ownBar = Truncated(self.rx), peerBar = Truncated(peer.rx);
  Point peerKey = CurvePoint(peer.x, peer.y, ctx.get());
  Point peerTemp = CurvePoint(peer.rx, peer.ry, ctx.get());
  if (!ctx || !d || !r || !ownBar || !peerBar || !peerKey || !peerTemp) return false;
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), order) >= 0 || BN_is_zero(r.get()) ||
      BN_cmp(r.get(), order) >= 0)
    return false;

  // t = (d + x̄ · r) mod n
  Bn t(BN_new());
  if (!t || BN_mod_mul(t.get(), ownBar.get(), r.get(), order, ctx.get()) != 1 ||
      BN_mod_add(t.get(), t.get(), d.get(), order, ctx.get()) != 1)
    return false;

  // V = [h · t](P' + [x̄'] R'), with cofactor h = 1 on this curve.
  Point sum(EC_POINT_new(Sm2Group()));
  Point shared(EC_POINT_new(Sm2Group()));
  if (!sum || !shared ||
      EC_POINT_mul(Sm2Group(), sum.get(), nullptr, peerTemp.get(), peerBar.get(), ctx.get()) != 1 ||
      EC_POINT_add(Sm2Group(), sum.get(), sum.get(), peerKey.get(), ctx.get()) != 1 ||
      EC_POINT_mul(Sm2Group(), shared.get(), nullptr, sum.get(), t.get(), ctx.get()) != 1 ||
      EC_POINT_is_at_infinity(Sm2Group(), shared.get()) == 1)
    return false;

  Bn vx(BN_new()), vy(BN_new());
  Bytes z(64);
  if (!vx || !vy ||
      EC_POINT_get_affine_coordinates(Sm2Group(), shared.get(), vx.get(), vy.get(), ctx.get()) !=
          1 ||
      BN_bn2binpad(vx.get(), z.data(), 32) != 32 || BN_bn2binpad(vy.get(), z.data() + 32, 32) != 32)
    return false;
  z.insert(z.end(), zInitiator.begin(), zInitiator.end());
  z.insert(z.end(), zResponder.begin(), zResponder.end());
  key = Sm3Kdf(z, length);
  OPENSSL_cleanse(z.data(), z.size());
  return key.size() == length;
}

}  // namespace simcrypto
