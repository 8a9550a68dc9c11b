// The certificate control and the enrollment objects refusing what they
// cannot use: each bad input answers false (or raises) with its code and
// words, and the key is left as it was.
#include "components/cert_control/derazorud.h"

#include <gtest/gtest.h>

#include "components/enrollment/legacy_enroll.h"
#include "components/enrollment/x509_enrollment.h"
#include "platform/csp/csp.h"
#include "sim/ukey/store/key_store.h"
#include "tests/support/soft_ukey.h"

namespace {

namespace disp = platform::dispatch;
using disp::Variant;

// The provider name every control and enrollment call below passes as its first argument or
// provider property.
constexpr char kHaiTai[] = "HaiTai Cryptographic Service Provider 20050";

// Each test gets its own soft key and a PIN prompt that answers at once, so no call waits for a
// person. TearDown clears the prompt and pulls the key, so nothing carries over into the next
// test.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(softukey::InstallLibraries());
    serial_ = softukey::MakeKey(2603, "--alg rsa");
    ASSERT_FALSE(serial_.empty());
    // Returning true with the PIN filled in lets any call that asks for the key's PIN go ahead
    // unattended.
    platform::csp::SetPinPrompt([](const std::string&, std::string& pin) {
      pin = "774209";
      return true;
    });
  }
  void TearDown() override {
    // The prompt is cleared so a later test does not inherit this fixture's answer.
    platform::csp::SetPinPrompt(nullptr);
    softukey::Run("pull " + serial_);
  }
  // Builds one string from every container of the key's first application: its name, its signing
  // certificate bytes and its encryption public key, joined together. Comparing it before and
  // after a run shows whether any container, certificate or key was added, removed or changed.
  std::string Record() {
    std::shared_ptr<const ukey::store::Key> key;
    ukey::store::KeyStore().Snapshot(serial_, key);
    std::string out;
    for (const auto& c : key->apps[0].containers)
      out += c.name + std::string(c.signCert.begin(), c.signCert.end()) +
             std::string(c.enc.pub.begin(), c.enc.pub.end());
    return out;
  }
  std::string serial_;
};

TEST_F(BadInput, CertificateControlRefusesWithCodeAndWords) {
  derazorud::DErazOrud control;
  std::string before = Record();
  // Each case gives a dispatch id, the arguments, and the last-error code and text the control
  // must report afterwards.
  struct Case {
    const char* name;
    int dispid;
    std::vector<Variant> args;
    uint32_t code;
    const char* words;
  } cases[] = {
      {"certificate that is no certificate",
       22,
       {Variant(kHaiTai), Variant("bm90IGEgY2VydA==")},
       derazorud::kBadEnvelope,
       "证书格式错误"},
      {"envelope that is no CMS",
       21,
       {Variant(kHaiTai), Variant(""), Variant(int32_t{1}), Variant("AAECAwQ="), Variant("774209")},
       derazorud::kBadEnvelope,
       "数字信封格式错误"},
      {"envelope with spaces",
       21,
       {Variant(kHaiTai), Variant(""), Variant(int32_t{1}), Variant("MII B"), Variant("774209")},
       derazorud::kBadEnvelope,
       "数字信封格式错误"},
      {"unknown symmetric algorithm",
       28,
       {Variant(kHaiTai), Variant(""), Variant(""), Variant(int32_t{0}), Variant(""),
        Variant("DES"), Variant(""), Variant(""), Variant(""), Variant("")},
       derazorud::kBadAlgorithm,
       "不支持的对称算法"},
      {"six fields without certificates",
       28,
       {Variant(kHaiTai), Variant(""), Variant(""), Variant(int32_t{0}), Variant(""),
        Variant("SCB2"), Variant("AA=="), Variant("AA=="), Variant("AA=="), Variant("00")},
       derazorud::kBadEnvelope,
       "数字信封格式错误"},
  };
  // A refusal is not a dispatch failure: Invoke still answers kOk and the refusal is the false
  // result. The code and text are then read back through the last-error members.
  for (const Case& c : cases) {
    Variant result;
    ASSERT_EQ(control.Invoke(c.dispid, c.args, result), disp::kOk) << c.name;
    EXPECT_EQ(result, Variant(false)) << c.name;
    Variant code, words;
    // These are read straight after the failing call, so the last error is the one this case
    // caused.
    ASSERT_EQ(control.Invoke(certcontrol::kLastErrorCode, {}, code), disp::kOk);
    ASSERT_EQ(control.Invoke(certcontrol::kLastErrorText, {}, words), disp::kOk);
    EXPECT_EQ(code, Variant(static_cast<int32_t>(c.code))) << c.name;
    EXPECT_EQ(words, Variant(c.words)) << c.name;
  }
  // None of the refused calls changed the key.
  EXPECT_EQ(Record(), before);
  Variant result;
  // These failures come from dispatch itself, as Invoke's return value. One argument where more
  // are needed gives kBadParamCount. The string "x" where the cases pass an int32 gives
  // kTypeMismatch. An id the control lacks gives kMemberNotFound.
  EXPECT_EQ(control.Invoke(22, {Variant(kHaiTai)}, result), disp::kBadParamCount);
  EXPECT_EQ(
      control.Invoke(21, {Variant(kHaiTai), Variant(""), Variant("x"), Variant(""), Variant("")},
                     result),
      disp::kTypeMismatch);
  EXPECT_EQ(control.Invoke(99, {}, result), disp::kMemberNotFound);
}

TEST_F(BadInput, EnrollmentObjectsRaiseForCallsTheyCannotServe) {
  std::string before = Record();
  enrollment::CX509Enrollment newer;
  Variant result;
  // A request before the object is initialised, then one with no subject.
  EXPECT_EQ(newer.PutProperty(enrollment::kProviderName, Variant(kHaiTai)), disp::kOk);
  // CreateRequest is refused when it comes before any initialisation call.
  EXPECT_EQ(static_cast<uint32_t>(
                newer.Invoke(enrollment::kCreateRequest, {Variant(int32_t{1})}, result)),
            0x8000FFFFu);
  // The object is now initialised but has no subject, so the next CreateRequest is refused with a
  // different code.
  EXPECT_EQ(newer.Invoke(enrollment::kInitializeFromPrivateKey, {Variant(int32_t{1}), Variant("")},
                         result),
            0);
  EXPECT_EQ(static_cast<uint32_t>(
                newer.Invoke(enrollment::kCreateRequest, {Variant(int32_t{3})}, result)),
            0x80070057u);
  EXPECT_EQ(newer.Invoke(enrollment::kInitialize, {Variant(int32_t{1})}, result), 0);
  // A response without an allowed untrusted root, and one that is no PKCS#7.
  EXPECT_EQ(static_cast<uint32_t>(newer.Invoke(
                enrollment::kInstallResponse,
                {Variant(int32_t{0}), Variant("MIIB"), Variant(int32_t{6}), Variant("")}, result)),
            0x800B0109u);
  // With 4 in place of 0 as the first argument, the call gets past the untrusted-root refusal and
  // fails on the bytes instead.
  EXPECT_EQ(static_cast<uint32_t>(newer.Invoke(
                enrollment::kInstallResponse,
                {Variant(int32_t{4}), Variant("AAEC"), Variant(int32_t{6}), Variant("")}, result)),
            0x80093102u);
  // The length property takes no string.
  EXPECT_EQ(newer.PutProperty(enrollment::kLength, Variant("long")), disp::kTypeMismatch);

  enrollment::CLegacyEnroll legacy;
  EXPECT_EQ(legacy.PutProperty(legacyenroll::kProviderName, Variant(kHaiTai)), disp::kOk);
  // The property accepts MD4. The refusal comes only when CreatePkcs10 tries to use it, as
  // kNteBadAlgid.
  EXPECT_EQ(legacy.PutProperty(legacyenroll::kHashAlgorithm, Variant("MD4")), disp::kOk);
  EXPECT_EQ(static_cast<uint32_t>(
                legacy.Invoke(legacyenroll::kCreatePkcs10,
                              {Variant("C=CN,CN=TestUser"), Variant("1.3.6.1.5.5.7.3.2")}, result)),
            platform::csp::kNteBadAlgid);
  // The refused hash left the key as it was.
  EXPECT_EQ(Record(), before);
  // A distinguished name that is none: the key made for it goes again.
  EXPECT_EQ(legacy.PutProperty(legacyenroll::kHashAlgorithm, Variant("SHA256")), disp::kOk);
  EXPECT_EQ(static_cast<uint32_t>(legacy.Invoke(legacyenroll::kCreatePkcs10,
                                                {Variant("no name"), Variant("")}, result)),
            0x80070057u);
  EXPECT_EQ(Record(), before);
}

}  // namespace
