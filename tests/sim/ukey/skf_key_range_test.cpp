// SM2 private scalars outside 1 <= d <= n - 2 are refused wherever a private
// key enters the soft key: drawn again at generation, refused at import, as
// an external key and in a key record. With d = n - 1 a signer would draw
// nonces for ever, so every call here must return, and promptly.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "sim/crypto/blobs.h"
#include "sim/ukey/store/key_store.h"
#include "tests/sim/ukey/skf_api.h"

namespace {

using namespace ukeytest;
using simcrypto::Bytes;

// Scalars and points computed with OpenSSL's own curve arithmetic.
struct Curve {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_sm2);
  ~Curve() { EC_GROUP_free(group); }

  // n + delta as 32 bytes (delta from -2 to 0), or the small number `value`.
  Bytes OrderPlus(int delta) const {
    BIGNUM* v = BN_dup(EC_GROUP_get0_order(group));
    delta < 0 ? BN_sub_word(v, static_cast<BN_ULONG>(-delta)) : BN_add_word(v, delta);
    Bytes out(32);
    BN_bn2binpad(v, out.data(), 32);
    BN_free(v);
    return out;
  }
  static Bytes Small(uint8_t value) {
    Bytes out(32, 0);
    out[31] = value;
    return out;
  }
  // d·G as X || Y; G itself for a multiple that is the point at infinity.
  Bytes PointOf(const Bytes& d) const {
    BIGNUM* k = BN_bin2bn(d.data(), 32, nullptr);
    EC_POINT* p = EC_POINT_new(group);
    EC_POINT_mul(group, p, k, nullptr, nullptr, nullptr);
    if (EC_POINT_is_at_infinity(group, p)) EC_POINT_copy(p, EC_GROUP_get0_generator(group));
    uint8_t oct[65];
    EC_POINT_point2oct(group, p, POINT_CONVERSION_UNCOMPRESSED, oct, sizeof oct, nullptr);
    EC_POINT_free(p);
    BN_free(k);
    return Bytes(oct + 1, oct + 65);
  }
};

ECCPUBLICKEYBLOB PublicBlob(const Bytes& xy) {
  ECCPUBLICKEYBLOB blob;
  simcrypto::EccBlobFromXY(xy, &blob);
  return blob;
}

class SkfKeyRange : public OpenedKeyTest {
 protected:
  void SetUp() override {
    OpenedKeyTest::SetUp();
    ASSERT_EQ(Login(), SAR_OK);
  }

  // The encryption pair (d, its point) enveloped for the container's
  // signing key, the way a key management centre sends it.
  ULONG ImportPair(const Bytes& d, const Bytes& xy) {
    ECCPUBLICKEYBLOB signPub{};
    ULONG len = sizeof signPub;
    EXPECT_EQ(api_.SKF_ExportPublicKey(key_.con, TRUE, reinterpret_cast<BYTE*>(&signPub), &len),
              SAR_OK);
    Bytes transport(16, 0x5A), encrypted;
    EXPECT_TRUE(simcrypto::Sm4EcbEncrypt(transport, d, encrypted));
    std::vector<BYTE> buffer(sizeof(ENVELOPEDKEYBLOB) + 15, 0);
    auto* env = reinterpret_cast<ENVELOPEDKEYBLOB*>(buffer.data());
    EXPECT_EQ(api_.SKF_ExtECCEncrypt(key_.dev, &signPub, transport.data(), 16, &env->ECCCipherBlob),
              SAR_OK);
    env->Version = 1;
    env->ulSymmAlgID = SGD_SMS4_ECB;
    env->ulBits = 256;
    simcrypto::PutRight(env->cbEncryptedPriKey, 64, encrypted);
    env->PubKey = PublicBlob(xy);
    return api_.SKF_ImportECCKeyPair(key_.con, env);
  }

  // Signs with the container's signing pair while its record holds d; the
  // pair the key was made with is put back afterwards.
  ULONG SignWithStoredScalar(const Bytes& d, const Bytes& xy) {
    ukey::store::KeyPair original;
    auto setSigningPair = [&](const Bytes& priv, const Bytes& pub) {
      ukey::store::KeyStore store;
      EXPECT_EQ(store.Modify(serial_,
                             [&](ukey::store::Key& k, bool&) -> uint32_t {
                               auto& pair = k.apps.at(0).containers.at(0).sign;
                               if (original.priv.empty()) original = pair;
                               pair.priv = priv;
                               pair.pub = pub;
                               return 0;
                             }),
                0u);
    };
    setSigningPair(d, xy);
    BYTE digest[32] = {1, 2, 3};
    ECCSIGNATUREBLOB sig{};
    ULONG rc = api_.SKF_ECCSignData(key_.con, digest, 32, &sig);
    setSigningPair(original.priv, original.pub);
    return rc;
  }
};

TEST_F(SkfKeyRange, ScalarsOutsideOneToOrderLessTwoAreRefusedWhereverTheyEnter) {
  Curve curve;
  struct Case {
    const char* name;
    Bytes d;
    bool usable;
  };
  const Case cases[] = {
      {"0", Curve::Small(0), false},      {"1", Curve::Small(1), true},
      {"n-2", curve.OrderPlus(-2), true}, {"n-1", curve.OrderPlus(-1), false},
      {"n", curve.OrderPlus(0), false},
  };
  const Bytes redrawn = Curve::Small(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("d = ") + c.name);
    const Bytes xy = curve.PointOf(c.d);

    // Generation keeps a usable scalar and draws an unusable one again.
    int draws = 0;
    simcrypto::PKey generated =
        simcrypto::Sm2GenerateFrom([&] { return draws++ == 0 ? c.d : redrawn; });
    Bytes got;
    ASSERT_TRUE(generated && simcrypto::Sm2Private(generated.get(), got));
    EXPECT_EQ(simcrypto::ToHex(got), simcrypto::ToHex(c.usable ? c.d : redrawn));

    // An external key from the caller.
    ECCPRIVATEKEYBLOB priv{};
    priv.BitLen = 256;
    simcrypto::PutRight(priv.PrivateKey, 64, c.d);
    BYTE digest[32] = {9, 8, 7};
    ECCSIGNATUREBLOB sig{};
    EXPECT_EQ(Bounded("SKF_ExtECCSign",
                      [&] { return api_.SKF_ExtECCSign(key_.dev, &priv, digest, 32, &sig); }),
              c.usable ? SAR_OK : SAR_INVALIDPARAMERR);
    if (c.usable) {
      ECCPUBLICKEYBLOB pub = PublicBlob(xy);
      EXPECT_EQ(api_.SKF_ExtECCVerify(key_.dev, &pub, digest, 32, &sig), SAR_OK);
    }

    // An encryption pair imported into the container.
    EXPECT_EQ(Bounded("SKF_ImportECCKeyPair", [&] { return ImportPair(c.d, xy); }),
              c.usable ? SAR_OK : SAR_INDATAERR);

    // A key record holding the scalar.
    EXPECT_EQ(Bounded("SKF_ECCSignData", [&] { return SignWithStoredScalar(c.d, xy); }),
              c.usable ? SAR_OK : SAR_KEYINFOTYPEERR);
  }
}

TEST(Sm2Generation, GivesUpAfterABoundedNumberOfUnusableDraws) {
  Curve curve;
  int draws = 0;
  simcrypto::PKey key = simcrypto::Sm2GenerateFrom([&] {
    ++draws;
    return curve.OrderPlus(-1);
  });
  EXPECT_FALSE(key);
  EXPECT_EQ(draws, simcrypto::kSm2Draws);
}

}  // namespace
