// SM2 key exchange in the simulators' crypto, checked against the scalar
// form of the shared point: both sides reach [tA · tB]G, whatever order the
// points are combined in.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <string>

#include "sim/crypto/gm_crypto.h"

namespace {

using simcrypto::Bytes;
namespace crypto = simcrypto;

// Checks Sm2ExchangeKey against a key computed here by independent means. T forms each side's t =
// d + x̄·r mod n from its long-term and ephemeral pairs. ExpectedKey multiplies the generator by
// tA·tB mod n, then runs an SM3 counter KDF over that point's coordinates followed by ZA and ZB.
// The fixture fixes both sides' long-term and ephemeral private scalars, and PairOf derives each
// public point from its scalar. Hex and PairOf report failures through EXPECT rather than
// stopping, so a bad constant shows up as a failed check with empty bytes.
Bytes Hex(const char* h) {
  Bytes b;
  EXPECT_TRUE(crypto::FromHex(h, b));
  return b;
}

Bytes Id(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

struct Pair {
  Bytes d, x, y;
};

Pair PairOf(const Bytes& d) {
  Pair p{d, {}, {}};
  crypto::PKey k = crypto::Sm2FromPrivate(d);
  EXPECT_TRUE(k && crypto::Sm2Public(k.get(), p.x, p.y));
  return p;
}

// t = d + x̄ · r mod n, x̄ the low 127 bits of x with bit 127 set.
BIGNUM* T(const Pair& longTerm, const Pair& ephemeral, const BIGNUM* n, BN_CTX* ctx) {
  // Reads 32 big-endian bytes. Masking keeps x mod 2^127, and setting bit 127 then gives x̄ =
  // 2^127 + (x mod 2^127).
  BIGNUM* bar = BN_bin2bn(ephemeral.x.data(), 32, nullptr);
  BN_mask_bits(bar, 127);
  BN_set_bit(bar, 127);
  BIGNUM* d = BN_bin2bn(longTerm.d.data(), 32, nullptr);
  BIGNUM* r = BN_bin2bn(ephemeral.d.data(), 32, nullptr);
  BIGNUM* t = BN_new();
  // Adding d after the product gives d + x̄·r, reduced mod n at each step.
  BN_mod_mul(t, bar, r, n, ctx);
  BN_mod_add(t, t, d, n, ctx);
  BN_free(bar);
  BN_free(d);
  BN_free(r);
  // The caller owns t and must free it.
  return t;
}

// KDF(xV || yV || ZA || ZB) for V = [tA · tB]G, computed without the
// exchange code.
Bytes ExpectedKey(const Pair& a, const Pair& ra, const Pair& b, const Pair& rb, const Bytes& za,
                  const Bytes& zb, size_t length) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
  BN_CTX* ctx = BN_CTX_new();
  // n belongs to the group and is freed along with it.
  const BIGNUM* n = EC_GROUP_get0_order(group);
  BIGNUM* ta = T(a, ra, n, ctx);
  BIGNUM* tb = T(b, rb, n, ctx);
  BIGNUM* k = BN_new();
  BN_mod_mul(k, ta, tb, n, ctx);
  EC_POINT* v = EC_POINT_new(group);
  // With a scalar and no extra point, EC_POINT_mul gives k·G.
  EC_POINT_mul(group, v, k, nullptr, nullptr, ctx);
  Bytes z(65);
  EC_POINT_point2oct(group, v, POINT_CONVERSION_UNCOMPRESSED, z.data(), z.size(), ctx);
  z.erase(z.begin());
  z.insert(z.end(), za.begin(), za.end());
  z.insert(z.end(), zb.begin(), zb.end());
  Bytes out;
  // Each block hashes z followed by a 4-byte big-endian counter starting at 1, adding 32 bytes. So
  // 16 and 32 bytes take one block, and 48 takes two blocks cut to 48.
  for (uint8_t counter = 1; out.size() < length; ++counter) {
    Bytes block = z;
    block.insert(block.end(), {0, 0, 0, counter});
    Bytes h = crypto::Sm3(block.data(), block.size());
    out.insert(out.end(), h.begin(), h.end());
  }
  out.resize(length);
  for (BIGNUM* x : {ta, tb, k}) BN_free(x);
  EC_POINT_free(v);
  BN_CTX_free(ctx);
  EC_GROUP_free(group);
  return out;
}

class Sm2Exchange : public ::testing::Test {
 protected:
  Pair a = PairOf(Hex("6fcba2ef9ae0ab902bc3bde3ff915d44ba4cc78f88e2f8e7f8996d3b8cceedee"));
  Pair ra = PairOf(Hex("83a2c9c8b96e5af70bd480b472409a9a327257f1ebb73f5b073354b248668563"));
  Pair b = PairOf(Hex("5e35d7d3f3c54dbac72e61819e730b019a84208ca3a35e4c2e353dfccb2a3b53"));
  Pair rb = PairOf(Hex("33fe21940342161c55619c4a0c060293d543c80af19748ce176d83477de71c80"));
  Bytes idA = Id("initiator@example.org");
  Bytes idB = Id("responder@example.org");

  Bytes Za() const { return crypto::Sm2Z(a.x, a.y, idA.data(), idA.size()); }
  Bytes Zb() const { return crypto::Sm2Z(b.x, b.y, idB.data(), idB.size()); }
  // zb is a parameter so that a test can hand the initiator a different ZB while the responder
  // keeps its own.
  Bytes InitiatorKey(const Bytes& zb, size_t length = 16) const {
    Bytes key;
    EXPECT_TRUE(
        crypto::Sm2ExchangeKey({a.d, ra.d, ra.x}, {b.x, b.y, rb.x, rb.y}, Za(), zb, length, key));
    return key;
  }
  Bytes ResponderKey(size_t length = 16) const {
    Bytes key;
    EXPECT_TRUE(
        crypto::Sm2ExchangeKey({b.d, rb.d, rb.x}, {a.x, a.y, ra.x, ra.y}, Za(), Zb(), length, key));
    return key;
  }
};

TEST_F(Sm2Exchange, BothSidesReachTheSharedPointsKey) {
  // 16 is part of one block, 32 exactly one block, and 48 runs into a second block.
  for (size_t length : {16u, 32u, 48u}) {
    Bytes expected = ExpectedKey(a, ra, b, rb, Za(), Zb(), length);
    EXPECT_EQ(InitiatorKey(Zb(), length), expected) << length;
    EXPECT_EQ(ResponderKey(length), expected) << length;
  }
  // The 16-byte key is the start of the longer ones.
  Bytes longer = ResponderKey(48);
  EXPECT_EQ(Bytes(longer.begin(), longer.begin() + 16), ResponderKey(16));
}

TEST_F(Sm2Exchange, AnotherIdentityGivesAnotherKey) {
  Bytes otherId = Id("responder@example.com");
  Bytes zOther = crypto::Sm2Z(b.x, b.y, otherId.data(), otherId.size());
  // Only the ZB the initiator hashes changes, and that alone must change the key.
  EXPECT_NE(InitiatorKey(zOther), ResponderKey());
}

TEST_F(Sm2Exchange, RefusesBadScalarsAndPoints) {
  Bytes key;
  // A zero long-term private scalar is expected to be refused.
  Bytes zero(32, 0);
  Bytes offCurveY = b.y;
  // Paired with the unchanged x, this y with its last bit flipped is expected to be rejected as a
  // peer point.
  offCurveY[31] ^= 1;
  EXPECT_FALSE(
      crypto::Sm2ExchangeKey({zero, ra.d, ra.x}, {b.x, b.y, rb.x, rb.y}, Za(), Zb(), 16, key));
  EXPECT_FALSE(
      crypto::Sm2ExchangeKey({a.d, ra.d, ra.x}, {b.x, offCurveY, rb.x, rb.y}, Za(), Zb(), 16, key));
  EXPECT_FALSE(
      crypto::Sm2ExchangeKey({a.d, ra.d, ra.x}, {b.x, b.y, rb.x, rb.y}, Za(), Bytes(31), 16, key));
  // None of the three refusals wrote anything into key.
  EXPECT_TRUE(key.empty());
}

}  // namespace
