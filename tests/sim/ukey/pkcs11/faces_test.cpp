// PIN and rights cases run through the SKF face and the PKCS#11 face alike:
// the same steps end the same way whichever face takes them, and the key
// keeps the same retries afterwards.
#include <memory>

#include "sim/ca/sim_ca.h"
#include "sim/ukey/store/key_store.h"
#include "tests/sim/ukey/skf_api.h"
#include "tests/support/p11_module.h"

namespace {

using namespace ukeytest;

// Runs each PIN and rights case of kCases through two Face implementations, one calling the SKF
// functions and one calling PKCS#11. Each return code is mapped onto the shared Outcome, so the
// same expected step results apply to both faces. The parameterized test makes a fresh key,
// optionally locks its user PIN and opens the chosen face. It then takes the steps in order
// through Take, stopping at the first mismatch, and finally compares the user and administrator
// retries left in the key store. A separate test spends retries through SKF and reads the
// resulting token flags through PKCS#11.
enum class Outcome { kOk, kPinIncorrect, kPinLocked, kNotLoggedIn, kPinLength, kOther };

// Gives the readable names used in mismatch messages.
const char* Name(Outcome o) {
  switch (o) {
    case Outcome::kOk:
      return "ok";
    case Outcome::kPinIncorrect:
      return "PIN incorrect";
    case Outcome::kPinLocked:
      return "PIN locked";
    case Outcome::kNotLoggedIn:
      return "not logged in";
    case Outcome::kPinLength:
      return "PIN length";
    case Outcome::kOther:
      return "other";
  }
  return "?";
}

// A certificate for a key pair the key does not hold.
p11test::Bytes ForeignCertificate() {
  // Issues a certificate from the CA in the default folder for a freshly generated 1024-bit RSA
  // key. Returns empty bytes if the CA cannot be opened.
  std::string error;
  auto ca = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
  simcrypto::PKey key = simcrypto::RsaGenerate(1024);
  ca::IssueRequest req;
  req.publicKey = key.get();
  req.subject = "C=CN,CN=foreign";
  return ca ? ca->Issue(req, error) : p11test::Bytes();
}

// Open must succeed before any other method is called.
class Face {
 public:
  virtual ~Face() = default;
  virtual bool Open() = 0;
  virtual Outcome LoginUser(const std::string& pin) = 0;
  // Ends up logged out, whether or not anyone was logged in.
  virtual Outcome Logout() = 0;
  virtual Outcome ChangeUserPin(const std::string& oldPin, const std::string& newPin) = 0;
  // The administrator gives the user a new PIN.
  virtual Outcome ResetUserPin(const std::string& adminPin, const std::string& newPin) = 0;
  virtual Outcome Sign() = 0;
  virtual Outcome MakeContainer() = 0;
  virtual Outcome ReadCertificate() = 0;
};

class SkfFace : public Face {
 public:
  ~SkfFace() override { Close(api_, key_); }
  bool Open() override {
    return api_.Load("SKFAPI20050.dll") && OpenFirst(api_, key_) == SAR_OK;
  }
  Outcome LoginUser(const std::string& pin) override {
    // The SKF calls take non-const char pointers, so the PINs are copied. The retry count they
    // report is ignored, because the test reads retries from the store.
    std::string p = pin;
    ULONG retry = 0;
    return Of(api_.SKF_VerifyPIN(key_.app, USER_TYPE, p.data(), &retry));
  }
  Outcome Logout() override { return Of(api_.SKF_ClearSecureState(key_.app)); }
  Outcome ChangeUserPin(const std::string& oldPin, const std::string& newPin) override {
    std::string o = oldPin, n = newPin;
    ULONG retry = 0;
    return Of(api_.SKF_ChangePIN(key_.app, USER_TYPE, o.data(), n.data(), &retry));
  }
  Outcome ResetUserPin(const std::string& adminPin, const std::string& newPin) override {
    std::string a = adminPin, n = newPin;
    ULONG retry = 0;
    return Of(api_.SKF_UnblockPIN(key_.app, a.data(), n.data(), &retry));
  }
  Outcome Sign() override {
    // Only the return code matters: a 32-byte digest with its first three bytes set and the rest
    // zero.
    BYTE digest[32] = {1, 2, 3};
    BYTE sig[256];
    ULONG n = sizeof sig;
    return Of(api_.SKF_RSASignData(key_.con, digest, sizeof digest, sig, &n));
  }
  Outcome MakeContainer() override {
    char name[] = "NEWCON";
    HCONTAINER c = nullptr;
    ULONG rc = api_.SKF_CreateContainer(key_.app, name, &c);
    // Closes the handle if one was made, but returns the create call's code either way.
    if (c) api_.SKF_CloseContainer(c);
    return Of(rc);
  }
  Outcome ReadCertificate() override {
    BYTE der[8192];
    ULONG n = sizeof der;
    // TRUE selects the signing certificate of the container OpenFirst opened.
    return Of(api_.SKF_ExportCertificate(key_.con, TRUE, der, &n));
  }

 private:
  // Any code not listed becomes kOther, so an unexpected code fails the step instead of matching.
  static Outcome Of(ULONG rc) {
    switch (rc) {
      case SAR_OK:
        return Outcome::kOk;
      case SAR_PIN_INCORRECT:
        return Outcome::kPinIncorrect;
      case SAR_PIN_LOCKED:
        return Outcome::kPinLocked;
      case SAR_USER_NOT_LOGGED_IN:
        return Outcome::kNotLoggedIn;
      case SAR_PIN_LEN_RANGE:
        return Outcome::kPinLength;
      default:
        return Outcome::kOther;
    }
  }
  SkfApi api_;
  OpenedKey key_;
};

class P11Face : public Face {
 public:
  bool Open() override {
    // s_ stays 0 when no session opens, and Open then reports failure.
    if (!m_.Load("HtPkcs1120050.dll") || !m_.Init()) return false;
    s_ = m_.Open();
    return s_ != 0;
  }
  Outcome LoginUser(const std::string& pin) override { return Of(m_.Login(s_, pin)); }
  Outcome Logout() override {
    CK_RV rv = m_->C_Logout(s_);
    // A session that was not logged in already ends logged out, so that code counts as kOk.
    return rv == CKR_USER_NOT_LOGGED_IN ? Outcome::kOk : Of(rv);
  }
  Outcome ChangeUserPin(const std::string& oldPin, const std::string& newPin) override {
    std::string o = oldPin, n = newPin;
    return Of(m_->C_SetPIN(s_, reinterpret_cast<CK_UTF8CHAR*>(o.data()), o.size(),
                           reinterpret_cast<CK_UTF8CHAR*>(n.data()), n.size()));
  }
  Outcome ResetUserPin(const std::string& adminPin, const std::string& newPin) override {
    // Logs in as the security officer with the administrator PIN. A wrong PIN returns at once and
    // leaves the user PIN untouched.
    if (CK_RV rv = m_.Login(s_, adminPin, CKU_SO)) return Of(rv);
    std::string n = newPin;
    CK_RV rv = m_->C_InitPIN(s_, reinterpret_cast<CK_UTF8CHAR*>(n.data()), n.size());
    // Logs out whatever C_InitPIN returned, so the session never stays in the officer's login. The
    // logout's own code is ignored.
    m_->C_Logout(s_);
    return Of(rv);
  }
  Outcome Sign() override {
    // A private key is found only by a logged-in user.
    auto keys = m_.FindClass(s_, CKO_PRIVATE_KEY, p11test::TextId("ZERE_ECC#2"));
    // An empty search is reported as kNotLoggedIn, which is what the SKF face returns before a
    // login.
    if (keys.empty()) return Outcome::kNotLoggedIn;
    CK_RV rv = CKR_OK;
    m_.Sign(s_, keys[0], CKM_SHA256_RSA_PKCS, {1, 2, 3}, &rv);
    return Of(rv);
  }
  Outcome MakeContainer() override {
    // On this face the step creates a certificate object labelled NEWCON, carrying a certificate
    // for a key the token does not hold. The cases expect it refused before login and accepted
    // after.
    p11test::Bytes der = ForeignCertificate();
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    std::string label = "NEWCON";
    std::vector<CK_ATTRIBUTE> t = {p11test::Attr(CKA_CLASS, cls), {CKA_LABEL, label.data(), label.size()},
                                   p11test::Attr(CKA_VALUE, der)};
    CK_OBJECT_HANDLE o = 0;
    return Of(m_->C_CreateObject(s_, t.data(), t.size(), &o));
  }
  Outcome ReadCertificate() override {
    auto certs = m_.FindClass(s_, CKO_CERTIFICATE);
    // Only the first certificate object is read, and an empty value counts as a failure.
    if (certs.empty()) return Outcome::kOther;
    return m_.Attribute(s_, certs[0], CKA_VALUE).empty() ? Outcome::kOther : Outcome::kOk;
  }

 private:
  static Outcome Of(CK_RV rv) {
    switch (rv) {
      case CKR_OK:
        return Outcome::kOk;
      case CKR_PIN_INCORRECT:
        return Outcome::kPinIncorrect;
      case CKR_PIN_LOCKED:
        return Outcome::kPinLocked;
      case CKR_USER_NOT_LOGGED_IN:
        return Outcome::kNotLoggedIn;
      case CKR_PIN_LEN_RANGE:
        return Outcome::kPinLength;
      default:
        return Outcome::kOther;
    }
  }
  p11test::Module m_;
  CK_SESSION_HANDLE s_ = 0;
};

enum class Act { kLogin, kLogout, kChange, kReset, kSign, kMakeContainer, kReadCert };

// a and b carry the step's PIN arguments, in the order the matching Face method takes them. times
// repeats the step with the same expected result.
struct Step {
  Act act;
  std::string a, b;
  Outcome expected;
  int times = 1;
};

// userLockedFirst runs lock-pin before the face opens. The two retry counts are the ones expected
// once all steps are taken.
struct Case {
  const char* name;
  bool userLockedFirst;
  std::vector<Step> steps;
  uint32_t userRetries;
  uint32_t adminRetries;
};

// kUser is the user PIN a fresh key accepts and kAdmin the administrator PIN it accepts; kWrong
// matches neither.
constexpr char kUser[] = "774209";
constexpr char kAdmin[] = "90417736";
constexpr char kWrong[] = "000000";

// The counts start at 10 per PIN. In LastRetryLocksEvenTheRightPin, nine wrong tries give
// kPinIncorrect, the tenth gives kPinLocked and leaves 0, and from then on even kUser is refused.
// In RightPinRestoresTheRetries, two wrong tries drop the count to 8 and the right PIN puts it
// back to 10.
const Case kCases[] = {
    {"RightPinOpensSigning",
     false,
     {{Act::kSign, "", "", Outcome::kNotLoggedIn},
      {Act::kLogin, kUser, "", Outcome::kOk},
      {Act::kSign, "", "", Outcome::kOk}},
     10,
     10},
    {"WrongPinSpendsARetryAndOpensNothing",
     false,
     {{Act::kLogin, kWrong, "", Outcome::kPinIncorrect}, {Act::kSign, "", "", Outcome::kNotLoggedIn}},
     9,
     10},
    {"RightPinRestoresTheRetries",
     false,
     {{Act::kLogin, kWrong, "", Outcome::kPinIncorrect, 2}, {Act::kLogin, kUser, "", Outcome::kOk}},
     10,
     10},
    {"LastRetryLocksEvenTheRightPin",
     false,
     {{Act::kLogin, kWrong, "", Outcome::kPinIncorrect, 9},
      {Act::kLogin, kWrong, "", Outcome::kPinLocked},
      {Act::kLogin, kUser, "", Outcome::kPinLocked},
      {Act::kSign, "", "", Outcome::kNotLoggedIn}},
     0,
     10},
    {"AdministratorGivesALockedUserANewPin",
     true,
     {{Act::kLogin, kUser, "", Outcome::kPinLocked},
      {Act::kReset, kAdmin, "654321", Outcome::kOk},
      {Act::kLogin, kUser, "", Outcome::kPinIncorrect},
      {Act::kLogin, "654321", "", Outcome::kOk}},
     10,
     10},
    {"WrongAdministratorPinResetsNothing",
     true,
     {{Act::kReset, kWrong, "654321", Outcome::kPinIncorrect},
      {Act::kLogin, "654321", "", Outcome::kPinLocked}},
     0,
     9},
    {"ChangeNeedsTheOldPin",
     false,
     {{Act::kChange, kWrong, "123456", Outcome::kPinIncorrect},
      {Act::kChange, kUser, "123456", Outcome::kOk},
      {Act::kLogout, "", "", Outcome::kOk},
      {Act::kLogin, kUser, "", Outcome::kPinIncorrect},
      {Act::kLogin, "123456", "", Outcome::kOk}},
     10,
     10},
    {"NewPinOfWrongLengthIsRefusedWithoutARetry",
     false,
     {{Act::kChange, kUser, "123", Outcome::kPinLength},
      {Act::kChange, kUser, "12345678901234567", Outcome::kPinLength},
      {Act::kLogin, kUser, "", Outcome::kOk}},
     10,
     10},
    {"NewContainerNeedsTheUserPin",
     false,
     {{Act::kMakeContainer, "", "", Outcome::kNotLoggedIn},
      {Act::kLogin, kUser, "", Outcome::kOk},
      {Act::kMakeContainer, "", "", Outcome::kOk}},
     10,
     10},
    {"CertificatesAreReadWithoutAPin",
     false,
     {{Act::kReadCert, "", "", Outcome::kOk}},
     10,
     10},
    {"LogoutClosesSigningAgain",
     false,
     {{Act::kLogin, kUser, "", Outcome::kOk},
      {Act::kLogout, "", "", Outcome::kOk},
      {Act::kSign, "", "", Outcome::kNotLoggedIn}},
     10,
     10},
};

// Without this, gtest would print each parameter's Case as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

using Param = std::tuple<std::string, Case>;

class PinAndRights : public ::testing::TestWithParam<Param> {};

// Each Act maps to one Face method. The return after the switch is reached only by a value outside
// the enumerators.
Outcome Take(Face& face, const Step& s) {
  switch (s.act) {
    case Act::kLogin:
      return face.LoginUser(s.a);
    case Act::kLogout:
      return face.Logout();
    case Act::kChange:
      return face.ChangeUserPin(s.a, s.b);
    case Act::kReset:
      return face.ResetUserPin(s.a, s.b);
    case Act::kSign:
      return face.Sign();
    case Act::kMakeContainer:
      return face.MakeContainer();
    case Act::kReadCert:
      return face.ReadCertificate();
  }
  return Outcome::kOther;
}

TEST_P(PinAndRights, SameThroughEitherFace) {
  const auto& [faceName, c] = GetParam();
  InstallLibs();
  // Every parameter gets a new key, so each case starts from the same retry counts.
  std::string serial = MakeKey(2603, "--alg rsa");
  if (c.userLockedFirst) {
    ASSERT_EQ(Tool("lock-pin " + serial), 0);
  }
  std::unique_ptr<Face> face;
  // Any name other than "Skf" selects the PKCS#11 face.
  if (faceName == "Skf")
    face = std::make_unique<SkfFace>();
  else
    face = std::make_unique<P11Face>();
  ASSERT_TRUE(face->Open());
  int n = 0;
  for (const Step& s : c.steps)
    for (int i = 0; i < s.times; ++i, ++n) {
      Outcome got = Take(*face, s);
      // ASSERT stops at the first mismatch, because every later step depends on the state this one
      // left.
      ASSERT_EQ(got, s.expected) << "step " << n << ": got " << Name(got) << ", wanted "
                                 << Name(s.expected);
    }
  std::shared_ptr<const ukey::store::Key> key;
  ASSERT_EQ(ukey::store::KeyStore().Snapshot(serial, key), 0u);
  EXPECT_EQ(key->apps[0].user.remaining, c.userRetries);
  EXPECT_EQ(key->apps[0].admin.remaining, c.adminRetries);
}

// Combines 2 faces with 11 cases into 22 tests.
INSTANTIATE_TEST_SUITE_P(Faces, PinAndRights,
                         ::testing::Combine(::testing::Values("Skf", "P11"),
                                            ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           // Names come out like Skf_RightPinOpensSigning. Case names must stay
                           // letters only, so gtest accepts them.
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

// One face's wrong PIN is the other face's spent retry.
TEST(PinAcrossFaces, RetriesSpentThroughSkfShowOnTheToken) {
  InstallLibs();
  MakeKey(2603, "--alg rsa");
  SkfFace skf;
  ASSERT_TRUE(skf.Open());
  p11test::Module m;
  ASSERT_TRUE(m.Load("HtPkcs1120050.dll") && m.Init());
  CK_TOKEN_INFO info{};
  ASSERT_EQ(m->C_GetTokenInfo(m.Slots()[0], &info), CKR_OK);
  // With all 10 retries left, the token does not report a low count.
  EXPECT_EQ(info.flags & CKF_USER_PIN_COUNT_LOW, 0u);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(skf.LoginUser(kWrong), Outcome::kPinIncorrect);
  ASSERT_EQ(m->C_GetTokenInfo(m.Slots()[0], &info), CKR_OK);
  // After nine wrong tries through SKF, PKCS#11 reports the final try.
  EXPECT_NE(info.flags & CKF_USER_PIN_FINAL_TRY, 0u);
  CK_SESSION_HANDLE s = m.Open();
  // The tenth wrong try, spent through PKCS#11, locks the PIN, and SKF then refuses the right PIN.
  EXPECT_EQ(m.Login(s, kWrong), CKR_PIN_LOCKED);
  EXPECT_EQ(skf.LoginUser(kUser), Outcome::kPinLocked);
  ASSERT_EQ(m->C_GetTokenInfo(m.Slots()[0], &info), CKR_OK);
  EXPECT_NE(info.flags & CKF_USER_PIN_LOCKED, 0u);
}

}  // namespace
