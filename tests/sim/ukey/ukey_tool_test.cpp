// The `ukey` tool: PINs set and locked from outside reach the library,
// containers are made as asked, `show` lists what each face sees, and bad
// command lines are refused without touching the store.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "sim/ukey/store/key_store.h"
#include "tests/sim/ukey/skf_api.h"

namespace {

using namespace ukeytest;
using simcrypto::Bytes;

// The library stays loaded and its application open while the tool changes the store. Each result
// therefore shows that the open handle sees the outside change.
TEST(UkeyTool, PinsSetAndLockedByTheToolReachTheLibrary) {
  InstallLibs();
  std::string serial = MakeKey(2603);
  SkfApi api;
  ASSERT_TRUE(api.Load("SKFAPI20050.dll"));
  OpenedKey key;
  ASSERT_EQ(OpenFirst(api, key), SAR_OK);
  char fresh[] = "246813", old[] = "774209", admin[] = "90417736";
  ULONG retry = 0;
  ASSERT_EQ(Tool("set-pin " + serial + " --user 246813"), 0);
  EXPECT_EQ(api.SKF_VerifyPIN(key.app, USER_TYPE, old, &retry), SAR_PIN_INCORRECT);
  EXPECT_EQ(api.SKF_VerifyPIN(key.app, USER_TYPE, fresh, &retry), SAR_OK);
  // Locking leaves no tries: even the right PIN is refused and retry reads 0.
  ASSERT_EQ(Tool("lock-pin " + serial), 0);
  EXPECT_EQ(api.SKF_VerifyPIN(key.app, USER_TYPE, fresh, &retry), SAR_PIN_LOCKED);
  EXPECT_EQ(retry, 0u);
  // With the admin PIN locked, unblocking is refused. Setting the admin PIN anew, here to its old
  // value, unlocks it. The unblock then sets the user PIN back to old.
  ASSERT_EQ(Tool("lock-pin " + serial + " --admin"), 0);
  EXPECT_EQ(api.SKF_UnblockPIN(key.app, admin, old, &retry), SAR_PIN_LOCKED);
  ASSERT_EQ(Tool("set-pin " + serial + " --admin 90417736"), 0);
  EXPECT_EQ(api.SKF_UnblockPIN(key.app, admin, old, &retry), SAR_OK);
  EXPECT_EQ(api.SKF_VerifyPIN(key.app, USER_TYPE, old, &retry), SAR_OK);
  Close(api, key);
}

TEST(UkeyTool, BadCommandLinesAreRefused) {
  // DUP1 is made with type 2804 so the final list check can tell it apart from any 2603 key a
  // refused create might leave.
  std::string serial = MakeKey(2804, "--serial DUP1");
  ASSERT_EQ(serial, "DUP1");
  struct Case {
    const char* args;
    int exitCode;
    const char* says;
  };
  const std::string longContainer = "certify DUP1 --container " + std::string(65, 'c');
  // Exit code 2 marks a malformed command line, and 1 a well-formed one the store cannot carry
  // out. says is a fragment the output must contain.
  const Case cases[] = {
      {"create --type 9999", 2, "unknown key type"},
      {"create", 2, "--type CODE is needed"},
      {"create --type 2603 --serial DUP1", 1, "exists"},
      {"create --type 2603 --serial ../x", 2, "serial"},
      {"create --type 2603 --serial usb", 2, "serial"},
      {"create --type 2603 --user-pin 123", 2, "PINs are 6 to 16"},
      {"create --type 2603 --alg dsa", 2, "sm2 or rsa"},
      {"plug NOSUCHKEY", 1, "no key NOSUCHKEY"},
      {"set-pin DUP1 --user 12", 2, "6 to 16"},
      {"fault SKF_VerifyPIN zero", 2, "nonzero 32-bit"},
      {"fault VerifyPIN 0x0A000024", 2, "FUNCTION CODE"},
      {"certify DUP1 --days 0", 2, "--days"},
      {"certify DUP1 --alg rsa --bits 3072", 2, "--bits is 1024 or 2048"},
      {"certify DUP1 --bits 1024", 2, "for RSA keys"},
      {"certify DUP1 --without-aki all", 2, "sign, enc or both"},
      {"add-container", 2, "NAME"},
      {"add-container ZERE_ECC DUP1", 1, "exists already"},
      {longContainer.c_str(), 2, "container name is 1 to 64"},
      {"probe SKFAPI20050.dll", 1, "no key for this library"},
      {"frobnicate", 2, "unknown command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(Tool(c.args, &out), c.exitCode) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  std::string list;
  ASSERT_EQ(Tool("list", &list), 0);
  EXPECT_NE(list.find("DUP1"), std::string::npos);
  // After the refused creates no key of type 2603 may exist, since DUP1 is of type 2804.
  EXPECT_EQ(list.find("2603"), std::string::npos) << "no half-made key was left: " << list;
  EXPECT_EQ(list.find("damaged"), std::string::npos) << "no refused command broke a key: " << list;
  std::string faults;
  ASSERT_EQ(Tool("faults", &faults), 0);
  EXPECT_NE(faults.find("no injected failures"), std::string::npos) << faults;
}

// Returns false both for DER that does not parse and for a certificate without the extension;
// X509_free accepts the null pointer.
bool HasAuthorityKeyId(const Bytes& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  bool has = x && X509_get_ext_by_NID(x, NID_authority_key_identifier, -1) >= 0;
  X509_free(x);
  return has;
}

TEST(UkeyTool, ContainersAreMadeAsAsked) {
  // The first row runs no tool command; it checks the ZERE_ECC container that this create made.
  std::string serial = MakeKey(2603, "--alg rsa --bits 1024 --serial MADE1");
  struct Row {
    std::string args;
    const char* container;
    ukey::store::ContainerType type;
    uint32_t bits;
    bool enc;
    bool certs;
    // bits is checked only for RSA containers. enc says an encryption pair exists, certs that
    // certificates exist, and the aki flags whether each certificate carries an authority key
    // identifier.
    bool akiSign, akiEnc;
  } rows[] = {
      {"", "ZERE_ECC", ukey::store::ContainerType::kRsa, 1024, true, true, true, true},
      {"certify MADE1 --container R2048 --alg rsa", "R2048", ukey::store::ContainerType::kRsa,
       2048, true, true, true, true},
      {"certify MADE1 --container SIGNONLY --alg rsa --bits 1024 --sign-only", "SIGNONLY",
       ukey::store::ContainerType::kRsa, 1024, false, true, true, false},
      {"certify MADE1 --container OLDCA --alg rsa --bits 1024 --without-aki both", "OLDCA",
       ukey::store::ContainerType::kRsa, 1024, true, true, false, false},
      {"certify MADE1 --container HALF --alg rsa --bits 1024 --without-aki enc", "HALF",
       ukey::store::ContainerType::kRsa, 1024, true, true, true, false},
      {"certify MADE1 --container KEYS --alg rsa --bits 1024 --no-certs", "KEYS",
       ukey::store::ContainerType::kRsa, 1024, true, false, false, false},
      {"certify MADE1 --container GM", "GM", ukey::store::ContainerType::kEcc, 0, true, true,
       true, true},
      {"add-container EMPTY MADE1", "EMPTY", ukey::store::ContainerType::kEmpty, 0, false, false,
       false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.container);
    std::string out;
    if (!r.args.empty()) {
      ASSERT_EQ(Tool(r.args, &out), 0) << out;
    }
    std::shared_ptr<const ukey::store::Key> key;
    // Each row reads a fresh snapshot after its command. Containers from earlier rows remain, so
    // the wanted one is found by name.
    ASSERT_EQ(ukey::store::KeyStore().Snapshot(serial, key), 0u);
    const ukey::store::Container* c = nullptr;
    for (const auto& cont : key->apps[0].containers)
      if (cont.name == r.container) c = &cont;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, r.type);
    if (r.type == ukey::store::ContainerType::kRsa) {
      EXPECT_EQ(c->sign.bits, r.bits);
    }
    // Only the empty container lacks a signing pair. An encryption certificate is expected only
    // when there are certificates and an encryption pair.
    EXPECT_EQ(c->sign.Present(), r.type != ukey::store::ContainerType::kEmpty);
    EXPECT_EQ(c->enc.Present(), r.enc);
    EXPECT_EQ(!c->signCert.empty(), r.certs);
    EXPECT_EQ(!c->encCert.empty(), r.certs && r.enc);
    if (r.certs) {
      EXPECT_EQ(HasAuthorityKeyId(c->signCert), r.akiSign);
    }
    if (r.certs && r.enc) {
      EXPECT_EQ(HasAuthorityKeyId(c->encCert), r.akiEnc);
    }
  }
}

TEST(UkeyTool, ShowListsWhatEachFaceSees) {
  InstallLibs();
  std::string serial = MakeKey(2603, "--alg rsa --bits 1024 --cn Shown");
  ASSERT_EQ(Tool("certify " + serial + " --container SIGNONLY --alg rsa --bits 1024 --sign-only"),
            0);
  std::string out;
  ASSERT_EQ(Tool("show " + serial, &out), 0) << out;
  // show must report the key through both the SKF and the PKCS#11 face, including the signing-only
  // container and the certificates' subjects.
  for (const char* line :
       {"through SKF (SKFAPI20050.dll): device", "container SIGNONLY (RSA)",
        "through PKCS#11 (HtPkcs1120050.dll): slot", "certificate \"SIGNONLY sign\", id",
        "certificate \"ZERE_ECC enc\", id 5a4552455f454343233100: CN=Shown"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // A signing-only container has no encryption certificate for show to list.
  EXPECT_EQ(out.find("SIGNONLY enc"), std::string::npos) << "a signing-only container";
  ASSERT_EQ(Tool("pull " + serial), 0);
  ASSERT_EQ(Tool("show " + serial, &out), 0);
  // After the pull, show still succeeds but reports that no face shows the key.
  EXPECT_NE(out.find("pulled out: no face shows it"), std::string::npos) << out;
}

}  // namespace
