// Bad input and faults through the PKCS#11 face: initialisation arguments,
// handles of other or closed sessions, templates with values of the wrong
// length, short buffers, a locked PIN, a pulled key, injected failures, and
// two processes changing one key through its two faces while one of them is
// killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sim/ca/sim_ca.h"
#include "sim/ukey/store/key_store.h"
#include "tests/sim/ukey/skf_api.h"
#include "tests/support/p11_module.h"

namespace {

using p11test::Attr;
using p11test::Bytes;
using p11test::TextId;
using namespace ukeytest;

// User PIN of the keys MakeKey makes; each login with it in these tests expects CKR_OK unless the
// PIN has been locked.
constexpr char kPin[] = "774209";

// These lock callbacks do nothing and report success. The rows below only vary which of
// CreateMutex, DestroyMutex, LockMutex and UnlockMutex are set, and the flags.
CK_RV DummyCreate(CK_VOID_PTR*) { return CKR_OK; }
CK_RV DummyMutex(CK_VOID_PTR) { return CKR_OK; }

TEST(P11Initialize, ArgumentsAndOrder) {
  InstallLibs();
  p11test::Module m;
  ASSERT_TRUE(m.Load("HtPkcs1120050.dll"));
  CK_ULONG n = 0;
  // Before any C_Initialize, the module must refuse calls with CKR_CRYPTOKI_NOT_INITIALIZED rather
  // than act on state it has not built.
  EXPECT_EQ(m->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(m->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  // Its address is the non-null pReserved that C_Initialize must refuse. It is also the non-null
  // argument C_Finalize must refuse.
  int reserved = 0;
  // The args braces follow the field order of CK_C_INITIALIZE_ARGS: CreateMutex, DestroyMutex,
  // LockMutex, UnlockMutex, flags, pReserved.
  struct Row {
    const char* what;
    CK_C_INITIALIZE_ARGS args;
    CK_RV expected;
  } rows[] = {
      {"reserved pointer", {nullptr, nullptr, nullptr, nullptr, 0, &reserved}, CKR_ARGUMENTS_BAD},
      {"some lock functions", {DummyCreate, nullptr, DummyMutex, nullptr, 0, nullptr},
       CKR_ARGUMENTS_BAD},
      {"only the caller's locks", {DummyCreate, DummyMutex, DummyMutex, DummyMutex, 0, nullptr},
       CKR_CANT_LOCK},
      {"the caller's or the system's locks",
       {DummyCreate, DummyMutex, DummyMutex, DummyMutex, CKF_OS_LOCKING_OK, nullptr}, CKR_OK},
      {"the system's locks", {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr},
       CKR_OK},
  };
  // A refused row leaves the library uninitialised. An accepted row is finalised before the next
  // one. Without that, every later row would get CKR_CRYPTOKI_ALREADY_INITIALIZED instead of its
  // own code.
  for (Row& r : rows) {
    EXPECT_EQ(m->C_Initialize(&r.args), r.expected) << r.what;
    if (r.expected == CKR_OK) {
      EXPECT_EQ(m->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED) << r.what;
      // A refused C_Finalize must leave the library initialised. Otherwise the following
      // C_Finalize(nullptr) would fail with CKR_CRYPTOKI_NOT_INITIALIZED.
      EXPECT_EQ(m->C_Finalize(&reserved), CKR_ARGUMENTS_BAD);
      EXPECT_EQ(m->C_Finalize(nullptr), CKR_OK);
    }
  }
}

// Each test starts with one key made, the module loaded and initialised, and one session s_ that
// is not logged in.
class P11Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLibs();
    // The serial is kept for Tool commands that lock the PIN of this key, pull it or plug it.
    serial_ = MakeKey(2603, "--alg rsa");
    ASSERT_TRUE(m_.Load("HtPkcs1120050.dll") && m_.Init());
    s_ = m_.Open();
    ASSERT_NE(s_, 0u);
  }
  p11test::Module m_;
  CK_SESSION_HANDLE s_ = 0;
  std::string serial_;
};

TEST_F(P11Checks, HandlesOfClosedOrOtherSessionsAreRefused) {
  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  // at(0) throws if the search finds nothing, so the test cannot go on with an index past the end.
  CK_OBJECT_HANDLE key = m_.FindClass(s_, CKO_PRIVATE_KEY, TextId("ZERE_ECC#2")).at(0);
  CK_MECHANISM mech{CKM_SHA256_RSA_PKCS, nullptr, 0};
  // An operation belongs to the session that began it.
  CK_SESSION_HANDLE other = m_.Open();
  ASSERT_EQ(m_->C_SignInit(s_, &mech, key), CKR_OK);
  Bytes data = {1}, sig(256);
  CK_ULONG n = sig.size();
  // The wrong session gets CKR_OPERATION_NOT_INITIALIZED. The signing begun on s_ must survive
  // this, as the C_Sign on s_ two lines below shows.
  EXPECT_EQ(m_->C_Sign(other, data.data(), 1, sig.data(), &n), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(m_->C_SignInit(s_, &mech, key), CKR_OPERATION_ACTIVE);
  // n holds 256 from sig.size(). A completed single-part C_Sign ends the operation.
  ASSERT_EQ(m_->C_Sign(s_, data.data(), 1, sig.data(), &n), CKR_OK);
  // A closed session is gone; the other one still works.
  ASSERT_EQ(m_->C_CloseSession(other), CKR_OK);
  CK_SESSION_INFO info;
  EXPECT_EQ(m_->C_GetSessionInfo(other, &info), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m_->C_SignInit(other, &mech, key), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m_->C_CloseSession(other), CKR_SESSION_HANDLE_INVALID);
  // info now holds the slot of s_. The slot loop below compares against it.
  ASSERT_EQ(m_->C_GetSessionInfo(s_, &info), CKR_OK);
  // This state shows that s_ is both read-write and still logged in after another session of the
  // same slot was closed.
  EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
  // Another copy of the module knows none of this copy's handles.
  p11test::Module generic;
  ASSERT_TRUE(generic.Load("libsoftp11.dll") && generic.Init());
  // A second module loaded in the same process has its own session table. Handles of one are
  // unknown to the other in both directions.
  EXPECT_EQ(generic->C_GetSessionInfo(s_, &info), CKR_SESSION_HANDLE_INVALID);
  CK_SESSION_HANDLE g = generic.Open();
  ASSERT_NE(g, 0u);
  EXPECT_EQ(m_->C_GetSessionInfo(g, &info), CKR_SESSION_HANDLE_INVALID);
  // An object of another key is not an object of this session's key.
  std::string second = MakeKey(2603, "--alg rsa");
  auto slots = m_.Slots();
  ASSERT_EQ(slots.size(), 2u);
  CK_SESSION_HANDLE onSecond = 0;
  for (CK_SLOT_ID slot : slots) {
    CK_SESSION_HANDLE h = 0;
    ASSERT_EQ(m_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_OK);
    CK_SESSION_INFO si;
    m_->C_GetSessionInfo(h, &si);
    if (si.slotID != info.slotID) onSecond = h;
  }
  ASSERT_NE(onSecond, 0u);
  // key is a handle of the first key's private key. On a session of the other key it is refused
  // both as a signing key and as an object.
  EXPECT_EQ(m_->C_SignInit(onSecond, &mech, key), CKR_KEY_HANDLE_INVALID);
  Bytes value(16);
  CK_ATTRIBUTE a = Attr(CKA_LABEL, value);
  EXPECT_EQ(m_->C_GetAttributeValue(onSecond, key, &a, 1), CKR_OBJECT_HANDLE_INVALID);
  // After a logout the private key is no longer an object of the session.
  ASSERT_EQ(m_->C_Logout(s_), CKR_OK);
  // After the logout the private key is invisible, so reading it is an invalid handle. Signing
  // with it asks for a login instead.
  EXPECT_EQ(m_->C_GetAttributeValue(s_, key, &a, 1), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(m_->C_SignInit(s_, &mech, key), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(P11Checks, TemplateValuesOfTheWrongLengthAreRefused) {
  // shortClass is a uint32_t, while CK_OBJECT_CLASS is a CK_ULONG. wideBool is a CK_ULONG, while
  // CK_BBOOL is one byte. Both lengths differ from what the attribute type requires.
  uint32_t shortClass = CKO_CERTIFICATE;
  CK_ULONG wideBool = CK_TRUE;
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  struct Row {
    const char* what;
    CK_ATTRIBUTE attr;
    CK_RV expected;
  } rows[] = {
      {"a class of four bytes", {CKA_CLASS, &shortClass, sizeof shortClass},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"a truth value of eight bytes", {CKA_TOKEN, &wideBool, sizeof wideBool},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"a length without a value", {CKA_LABEL, nullptr, 4}, CKR_ARGUMENTS_BAD},
      {"a well-formed class", {CKA_CLASS, &cls, sizeof cls}, CKR_OK},
  };
  // Each row is tried as a search template. The refused rows are also tried as a creation template
  // and must fail the same way.
  for (Row& r : rows) {
    EXPECT_EQ(m_->C_FindObjectsInit(s_, &r.attr, 1), r.expected) << r.what;
    // The accepted search is finalised at once. That is why the C_FindObjects at the end finds no
    // active search.
    if (r.expected == CKR_OK) m_->C_FindObjectsFinal(s_);
    CK_OBJECT_HANDLE o = 0;
    if (r.expected != CKR_OK) {
      EXPECT_EQ(m_->C_CreateObject(s_, &r.attr, 1, &o), r.expected) << r.what;
    }
  }
  EXPECT_EQ(m_->C_FindObjectsInit(s_, nullptr, 1), CKR_ARGUMENTS_BAD);
  // No search is active here, yet null pointers give CKR_ARGUMENTS_BAD. The argument check comes
  // before the operation check.
  EXPECT_EQ(m_->C_FindObjects(s_, nullptr, 0, nullptr), CKR_ARGUMENTS_BAD);
  CK_ULONG count = 0;
  CK_OBJECT_HANDLE h;
  EXPECT_EQ(m_->C_FindObjects(s_, &h, 1, &count), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(P11Checks, ShortBuffersAskAgainAndKeepTheOperation) {
  CK_ULONG n = 0;
  CK_SLOT_ID slots[1];
  // The second key makes two slots with tokens, so a one-entry array is too short.
  MakeKey(2603, "--alg rsa");
  ASSERT_EQ(m_->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_OK);
  ASSERT_EQ(n, 2u);
  n = 1;
  // A short array fails with CKR_BUFFER_TOO_SMALL and n is set to the count needed: 2.
  EXPECT_EQ(m_->C_GetSlotList(CK_TRUE, slots, &n), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 2u);
  CK_MECHANISM_TYPE mechs[2];
  n = 2;
  EXPECT_EQ(m_->C_GetMechanismList(m_.Slots()[0], mechs, &n), CKR_BUFFER_TOO_SMALL);
  // The mechanism list works the same way. Room for 2 gives the full count of 7 for this slot.
  EXPECT_EQ(n, 7u);

  ASSERT_EQ(m_.Login(s_, kPin), CKR_OK);
  CK_OBJECT_HANDLE key = m_.FindClass(s_, CKO_PRIVATE_KEY, TextId("ZERE_ECC#2")).at(0);
  CK_MECHANISM mech{CKM_SHA256_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(m_->C_SignInit(s_, &mech, key), CKR_OK);
  Bytes data = {'d'}, sig(256);
  n = 0;
  // A null output only asks for the length. It returns CKR_OK and leaves the signing active.
  ASSERT_EQ(m_->C_Sign(s_, data.data(), 1, nullptr, &n), CKR_OK);
  EXPECT_EQ(n, 256u);
  n = 100;
  // 100 bytes is less than the 256 needed. The call reports the length again and keeps the
  // operation, so the next call with n = 256 succeeds.
  EXPECT_EQ(m_->C_Sign(s_, data.data(), 1, sig.data(), &n), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 256u);
  ASSERT_EQ(m_->C_Sign(s_, data.data(), 1, sig.data(), &n), CKR_OK);
  // The successful C_Sign ended the operation.
  EXPECT_EQ(m_->C_Sign(s_, data.data(), 1, sig.data(), &n), CKR_OPERATION_NOT_INITIALIZED);
  // The multi-part form gives the same signature.
  ASSERT_EQ(m_->C_SignInit(s_, &mech, key), CKR_OK);
  ASSERT_EQ(m_->C_SignUpdate(s_, data.data(), 1), CKR_OK);
  Bytes again(256);
  n = again.size();
  ASSERT_EQ(m_->C_SignFinal(s_, again.data(), &n), CKR_OK);
  EXPECT_EQ(again, sig);
}

TEST_F(P11Checks, LockedPinRefusesEveryLogin) {
  // After the lock, even the correct user PIN is refused, and the token info reports the lock.
  ASSERT_EQ(Tool("lock-pin " + serial_), 0);
  EXPECT_EQ(m_.Login(s_, kPin), CKR_PIN_LOCKED);
  CK_TOKEN_INFO info;
  ASSERT_EQ(m_->C_GetTokenInfo(m_.Slots()[0], &info), CKR_OK);
  EXPECT_NE(info.flags & CKF_USER_PIN_LOCKED, 0u);
  // The SO login on s_ makes it a read-write SO session. The two refusals that follow come from
  // that state.
  EXPECT_EQ(m_.Login(s_, "90417736", CKU_SO), CKR_OK) << "the administrator is not locked";
  EXPECT_EQ(m_.Login(s_, kPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
  CK_SESSION_HANDLE ro = 0;
  // Without CKF_RW_SESSION this asks for a read-only session, which the standard forbids while a
  // read-write SO session exists.
  EXPECT_EQ(m_->C_OpenSession(m_.Slots()[0], CKF_SERIAL_SESSION, nullptr, nullptr, &ro),
            CKR_SESSION_READ_WRITE_SO_EXISTS);
}

TEST_F(P11Checks, PulledKeyEndsItsSessionsAndLeavesItsSlotEmpty) {
  // The slot id is taken before the pull, because a present-only slot list is empty afterwards.
  CK_SLOT_ID slot = m_.Slots()[0];
  ASSERT_EQ(Tool("pull " + serial_), 0);
  CK_SESSION_INFO info;
  EXPECT_EQ(m_->C_GetSessionInfo(s_, &info), CKR_DEVICE_REMOVED);
  // The slot itself stays listed when all slots are asked for. Only the token is gone from it.
  EXPECT_TRUE(m_.Slots(true).empty());
  ASSERT_EQ(m_.Slots(false).size(), 1u);
  CK_SLOT_INFO slotInfo;
  ASSERT_EQ(m_->C_GetSlotInfo(slot, &slotInfo), CKR_OK);
  EXPECT_EQ(slotInfo.flags & CKF_TOKEN_PRESENT, 0u);
  CK_TOKEN_INFO tokenInfo;
  EXPECT_EQ(m_->C_GetTokenInfo(slot, &tokenInfo), CKR_TOKEN_NOT_PRESENT);
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(m_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h),
            CKR_TOKEN_NOT_PRESENT);
  // Plugged in again: the old session stays dead, a new one works.
  ASSERT_EQ(Tool("plug " + serial_), 0);
  // Sessions of the pulled key stay dead after the replug. C_CloseSession still accepts the handle
  // so it can be released.
  EXPECT_EQ(m_->C_GetSessionInfo(s_, &info), CKR_DEVICE_REMOVED);
  EXPECT_EQ(m_->C_CloseSession(s_), CKR_OK);
  ASSERT_EQ(m_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_OK);
  EXPECT_EQ(m_->C_GetSessionInfo(h, &info), CKR_OK);
  // With one slot listed, 999 is not a slot id, and C_GetSlotInfo refuses it.
  EXPECT_EQ(m_->C_GetSlotInfo(999, &slotInfo), CKR_SLOT_ID_INVALID);
}

TEST_F(P11Checks, InjectedFaultsAnswerForTheirFunction) {
  // A --once fault fails only the next call of C_Login, so the retry logs in.
  ASSERT_EQ(Tool("fault C_Login 0x30 --once"), 0);
  EXPECT_EQ(m_.Login(s_, kPin), CKR_DEVICE_ERROR);
  EXPECT_EQ(m_.Login(s_, kPin), CKR_OK);
  // A --always fault fails every call of C_GetSlotList. That is why two calls in a row both fail.
  ASSERT_EQ(Tool("fault C_GetSlotList 0x6 --always"), 0);
  CK_ULONG n = 0;
  EXPECT_EQ(m_->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_FUNCTION_FAILED);
  EXPECT_EQ(m_->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_FUNCTION_FAILED);
}

// One process writes certificates through the PKCS#11 face while another
// imports them through the SKF face; the first is killed in the middle. The
// key is whole afterwards: each certificate is one of those written, and the
// key pairs are untouched.
TEST(P11TwoProcesses, WriterKilledMidChangeLeavesTheKeyWhole) {
  InstallLibs();
  std::string serial = MakeKey(2603, "--alg rsa");
  std::shared_ptr<const ukey::store::Key> before;
  // The snapshot before the writers start is what the key pairs are compared with at the end.
  ASSERT_EQ(ukey::store::KeyStore().Snapshot(serial, before), 0u);
  const auto& c = before->apps[0].containers[0];
  std::string error;
  auto authority = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
  ASSERT_TRUE(authority);
  // Index 0 holds the key's original certificates. Indices 1 and 2 get new ones issued over the
  // same public keys, so each write only replaces a certificate of an existing pair.
  std::vector<Bytes> signCerts = {c.signCert}, encCerts = {c.encCert};
  simcrypto::PKey signKey = simcrypto::PrivateKeyFromDer(c.sign.priv);
  simcrypto::PKey encKey = simcrypto::PrivateKeyFromDer(c.enc.priv);
  for (int i = 0; i < 2; ++i) {
    ca::IssueRequest req;
    req.subject = "C=CN,CN=round " + std::to_string(i);
    req.publicKey = signKey.get();
    signCerts.push_back(authority->Issue(req, error));
    req.publicKey = encKey.get();
    // req is reused. The first Issue of each round keeps the default use, and use stays kEnc for
    // later rounds.
    req.use = ca::CertUse::kEnc;
    encCerts.push_back(authority->Issue(req, error));
  }

  // This child never logs in. It overwrites the signing certificate with entries 1 and 2 in turn
  // until killed.
  pid_t p11Writer = fork();
  ASSERT_GE(p11Writer, 0);
  if (p11Writer == 0) {
    p11test::Module m;
    // Exit codes 2, 3 and 4 mark a child that stopped by itself. _exit skips the atexit handlers
    // and static destructors copied from the parent.
    if (!m.Load("HtPkcs1120050.dll") || !m.Init()) _exit(2);
    CK_SESSION_HANDLE s = m.Open();
    auto certs = m.FindClass(s, CKO_CERTIFICATE, TextId("ZERE_ECC#2"));
    if (certs.empty()) _exit(3);
    for (size_t i = 0;; ++i) {
      Bytes v = signCerts[1 + i % 2];
      CK_ATTRIBUTE a = Attr(CKA_VALUE, v);
      if (m->C_SetAttributeValue(s, certs[0], &a, 1) != CKR_OK) _exit(4);
    }
  }
  // This child logs in through SKF and imports encryption certificates (FALSE) into the first
  // container in a loop.
  pid_t skfWriter = fork();
  ASSERT_GE(skfWriter, 0);
  if (skfWriter == 0) {
    SkfApi api;
    OpenedKey key;
    char pin[] = "774209";
    ULONG retry = 0;
    if (!api.Load("SKFAPI20050.dll") || OpenFirst(api, key) != SAR_OK ||
        api.SKF_VerifyPIN(key.app, USER_TYPE, pin, &retry) != SAR_OK)
      _exit(2);
    for (size_t i = 0;; ++i) {
      Bytes v = encCerts[1 + i % 2];
      if (api.SKF_ImportCertificate(key.con, FALSE, v.data(), static_cast<ULONG>(v.size())))
        _exit(4);
    }
  }
  // Both children write for 700 ms. The PKCS#11 writer is then killed at an arbitrary point of a
  // write, while the SKF writer keeps changing the same key for 200 ms more.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  kill(p11Writer, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(skfWriter, SIGKILL);
  for (pid_t pid : {p11Writer, skfWriter}) {
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS means something only when the child was not signalled, which is exactly when
    // this message prints.
    EXPECT_TRUE(WIFSIGNALED(status)) << "a writer stopped by itself: " << WEXITSTATUS(status);
  }

  std::shared_ptr<const ukey::store::Key> after;
  ASSERT_EQ(ukey::store::KeyStore().Snapshot(serial, after), 0u) << "the record reads whole";
  const auto& d = after->apps[0].containers[0];
  // The search starts at begin() + 1. The original certificate does not count, so each face must
  // have landed at least one complete write.
  EXPECT_NE(std::find(signCerts.begin() + 1, signCerts.end(), d.signCert), signCerts.end());
  EXPECT_NE(std::find(encCerts.begin() + 1, encCerts.end(), d.encCert), encCerts.end());
  // The private keys must be byte for byte those of the snapshot taken before the writers.
  EXPECT_EQ(d.sign.priv, c.sign.priv);
  EXPECT_EQ(d.enc.priv, c.enc.priv);
  // And the key still signs through the PKCS#11 face.
  p11test::Module m;
  ASSERT_TRUE(m.Load("HtPkcs1120050.dll") && m.Init());
  CK_SESSION_HANDLE s = m.Open();
  ASSERT_EQ(m.Login(s, kPin), CKR_OK);
  CK_RV rv = CKR_OK;
  m.Sign(s, m.FindClass(s, CKO_PRIVATE_KEY, TextId("ZERE_ECC#2")).at(0), CKM_SHA256_RSA_PKCS,
         {1}, &rv);
  EXPECT_EQ(rv, CKR_OK);
}

}  // namespace
