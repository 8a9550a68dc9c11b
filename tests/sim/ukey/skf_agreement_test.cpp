// SM2 key agreement between two keys through the library: the initiator's two
// calls and the responder's one give session keys that hold the same bytes.
#include <cstring>
#include <string>

#include "sim/crypto/gm_crypto.h"
#include "tests/sim/ukey/skf_api.h"

namespace {

using namespace ukeytest;
using simcrypto::Bytes;

class SkfAgreement : public ::testing::Test {
 protected:
  // Two keys are made with the same argument and each is opened by its own device name, so
  // initiator and responder are separate devices. Both log in and export their encryption public
  // keys, which the agreement calls use as long-term keys.
  void SetUp() override {
    InstallLibs();
    std::string first = MakeKey(2603);
    std::string second = MakeKey(2603);
    ASSERT_TRUE(api_.Load("SKFAPI20050.dll"));
    ASSERT_EQ(OpenFirst(api_, initiator_, DeviceNameOf(first)), SAR_OK);
    ASSERT_EQ(OpenFirst(api_, responder_, DeviceNameOf(second)), SAR_OK);
    ASSERT_EQ(Login(initiator_), SAR_OK);
    ASSERT_EQ(Login(responder_), SAR_OK);
    ASSERT_EQ(EncryptionKey(initiator_, initiatorPub_), SAR_OK);
    ASSERT_EQ(EncryptionKey(responder_, responderPub_), SAR_OK);
  }
  void TearDown() override {
    Close(api_, initiator_);
    Close(api_, responder_);
  }
  // Verifies the user PIN on the key's application. The retry count the call fills in is ignored,
  // and the result code goes back to SetUp's assertion.
  ULONG Login(const OpenedKey& k) {
    char pin[] = "774209";
    ULONG retry = 0;
    return api_.SKF_VerifyPIN(k.app, USER_TYPE, pin, &retry);
  }
  // Passing FALSE exports the encryption public key rather than the signing one. len starts at the
  // blob's size so the call has room for a full ECCPUBLICKEYBLOB.
  ULONG EncryptionKey(const OpenedKey& k, ECCPUBLICKEYBLOB& out) {
    ULONG len = sizeof out;
    return api_.SKF_ExportPublicKey(k.con, FALSE, reinterpret_cast<BYTE*>(&out), &len);
  }
  // SM4-ECB of one block under a session key handle.
  Bytes Encrypt(HANDLE key) {
    // A zeroed parameter block gives no IV and no padding, so one 16-byte block encrypts to
    // exactly 16 bytes, which the test checks.
    BLOCKCIPHERPARAM p{};
    EXPECT_EQ(api_.SKF_EncryptInit(key, p), SAR_OK);
    // The 15-character literal plus its terminator fills all 16 bytes.
    BYTE block[16] = "one plain block";
    // Room for 32 bytes is offered, and the output is then trimmed to the count the call writes
    // back into n.
    Bytes out(32);
    ULONG n = static_cast<ULONG>(out.size());
    EXPECT_EQ(api_.SKF_Encrypt(key, block, 16, out.data(), &n), SAR_OK);
    out.resize(n);
    return out;
  }

  SkfApi api_;
  OpenedKey initiator_, responder_;
  ECCPUBLICKEYBLOB initiatorPub_{}, responderPub_{};
  // The identities are passed without their terminators, as 8 bytes for the initiator and 7 for
  // the responder in every call below.
  BYTE initiatorId_[9] = "initiate";
  BYTE responderId_[8] = "respond";
};

TEST_F(SkfAgreement, BothKeysHoldTheSameSessionKey) {
  ECCPUBLICKEYBLOB initiatorTemp{}, responderTemp{};
  HANDLE agreement = nullptr, responderKey = nullptr, initiatorKey = nullptr;
  // The initiator's first step fills initiatorTemp with its ephemeral public key and returns the
  // agreement handle that the final GenerateKeyWithECC call needs.
  ASSERT_EQ(api_.SKF_GenerateAgreementDataWithECC(initiator_.con, SGD_SMS4_ECB, &initiatorTemp,
                                              initiatorId_, 8, &agreement),
            SAR_OK);
  EXPECT_EQ(initiatorTemp.BitLen, 256u);
  // The responder does its whole part in one call. It takes the initiator's long-term and
  // ephemeral public keys and returns its own ephemeral key in responderTemp along with a session
  // key handle, giving its own identity (7 bytes) before the initiator's (8).
  ASSERT_EQ(api_.SKF_GenerateAgreementDataAndKeyWithECC(responder_.con, SGD_SMS4_ECB, &initiatorPub_,
                                                    &initiatorTemp, &responderTemp, responderId_, 7,
                                                    initiatorId_, 8, &responderKey),
            SAR_OK);
  // The initiator finishes with the responder's long-term and ephemeral public keys and the
  // responder's identity. Neither session key is exported, so the two are compared through their
  // outputs below.
  ASSERT_EQ(api_.SKF_GenerateKeyWithECC(agreement, &responderPub_, &responderTemp, responderId_, 7,
                                    &initiatorKey),
            SAR_OK);
  Bytes sealed = Encrypt(initiatorKey);
  EXPECT_EQ(sealed.size(), 16u);
  EXPECT_EQ(Encrypt(responderKey), sealed);

  // A second run makes new ephemeral pairs, so another key.
  ECCPUBLICKEYBLOB secondTemp{};
  HANDLE second = nullptr, secondKey = nullptr;
  ASSERT_EQ(api_.SKF_GenerateAgreementDataWithECC(initiator_.con, SGD_SMS4_ECB, &secondTemp,
                                              initiatorId_, 8, &second),
            SAR_OK);
  EXPECT_NE(std::memcmp(&secondTemp, &initiatorTemp, sizeof secondTemp), 0);
  // The responder's earlier ephemeral key and the same identities are reused, so only the
  // initiator's new ephemeral pair differs.
  ASSERT_EQ(
      api_.SKF_GenerateKeyWithECC(second, &responderPub_, &responderTemp, responderId_, 7, &secondKey),
      SAR_OK);
  EXPECT_NE(Encrypt(secondKey), sealed);

  // An identity the responder did not use gives a key that does not match.
  HANDLE mismatched = nullptr;
  BYTE otherId[8] = "another";
  // The first agreement handle is used again after it already produced initiatorKey, and the call
  // still succeeds; only the responder identity changes.
  ASSERT_EQ(
      api_.SKF_GenerateKeyWithECC(agreement, &responderPub_, &responderTemp, otherId, 7, &mismatched),
      SAR_OK);
  EXPECT_NE(Encrypt(mismatched), sealed);

  // Every handle from the test is closed, the agreement handles included, before the closed one is
  // probed.
  for (HANDLE h : {agreement, second, responderKey, initiatorKey, secondKey, mismatched})
    EXPECT_EQ(api_.SKF_CloseHandle(h), SAR_OK);
  // A closed agreement is gone.
  HANDLE late = nullptr;
  EXPECT_EQ(
      api_.SKF_GenerateKeyWithECC(agreement, &responderPub_, &responderTemp, responderId_, 7, &late),
      SAR_INVALIDHANDLEERR);
}

TEST_F(SkfAgreement, RefusesBadArgumentsAndAKeyWithoutItsPin) {
  ECCPUBLICKEYBLOB temp{};
  HANDLE h = nullptr;
  // 33 bytes is one past the 32-byte identity limit named in the case label.
  BYTE longId[33] = {};
  ECCPUBLICKEYBLOB offCurve = responderPub_;
  // Flipping the lowest bit of the last Y byte gives the point this case calls off the curve; it
  // is then passed as the initiator's long-term key.
  offCurve.YCoordinate[63] ^= 1;
  // Each call runs while the array is built, in order, and its return code is kept next to the
  // code it should give, so any failing case is reported by its label.
  struct Case {
    const char* what;
    ULONG expected;
    ULONG got;
  } cases[] = {
      {"no handle out", SAR_INVALIDPARAMERR,
       api_.SKF_GenerateAgreementDataWithECC(initiator_.con, SGD_SMS4_ECB, &temp, initiatorId_, 8,
                                         nullptr)},
      {"identity over 32 bytes", SAR_INVALIDPARAMERR,
       api_.SKF_GenerateAgreementDataWithECC(initiator_.con, SGD_SMS4_ECB, &temp, longId, 33, &h)},
      {"no algorithm", SAR_NOTSUPPORTYETERR,
       api_.SKF_GenerateAgreementDataWithECC(initiator_.con, SGD_SM2_1, &temp, initiatorId_, 8, &h)},
      {"not a container", SAR_INVALIDHANDLEERR,
       api_.SKF_GenerateAgreementDataWithECC(initiator_.app, SGD_SMS4_ECB, &temp, initiatorId_, 8, &h)},
      {"point off the curve", SAR_INVALIDPARAMERR,
       api_.SKF_GenerateAgreementDataAndKeyWithECC(responder_.con, SGD_SMS4_ECB, &offCurve,
                                               &initiatorPub_, &temp, responderId_, 7, initiatorId_,
                                               8, &h)},
      {"not an agreement", SAR_INVALIDHANDLEERR,
       api_.SKF_GenerateKeyWithECC(initiator_.con, &responderPub_, &responderPub_, responderId_, 7,
                               &h)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  // Clearing the secure state logs the initiator out, so a call that passed the earlier checks is
  // now refused for lack of a login.
  ASSERT_EQ(api_.SKF_ClearSecureState(initiator_.app), SAR_OK);
  EXPECT_EQ(
      api_.SKF_GenerateAgreementDataWithECC(initiator_.con, SGD_SMS4_ECB, &temp, initiatorId_, 8, &h),
      SAR_USER_NOT_LOGGED_IN);
}

}  // namespace
