// The `ukey` tool: PINs set and locked from outside reach the library, and
// bad command lines are refused without touching the store.
#include "tests/sim/ukey/skf_api.h"

namespace {

using namespace ukeytest;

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
  ASSERT_EQ(Tool("lock-pin " + serial), 0);
  EXPECT_EQ(api.SKF_VerifyPIN(key.app, USER_TYPE, fresh, &retry), SAR_PIN_LOCKED);
  EXPECT_EQ(retry, 0u);
  ASSERT_EQ(Tool("lock-pin " + serial + " --admin"), 0);
  EXPECT_EQ(api.SKF_UnblockPIN(key.app, admin, old, &retry), SAR_PIN_LOCKED);
  ASSERT_EQ(Tool("set-pin " + serial + " --admin 90417736"), 0);
  EXPECT_EQ(api.SKF_UnblockPIN(key.app, admin, old, &retry), SAR_OK);
  EXPECT_EQ(api.SKF_VerifyPIN(key.app, USER_TYPE, old, &retry), SAR_OK);
  Close(api, key);
}

TEST(UkeyTool, BadCommandLinesAreRefused) {
  std::string serial = MakeKey(2804, "--serial DUP1");
  ASSERT_EQ(serial, "DUP1");
  struct Case {
    const char* args;
    int exitCode;
    const char* says;
  };
  const std::string longContainer = "certify DUP1 --container " + std::string(65, 'c');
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
  EXPECT_EQ(list.find("2603"), std::string::npos) << "no half-made key was left: " << list;
  EXPECT_EQ(list.find("damaged"), std::string::npos) << "no refused command broke a key: " << list;
  std::string faults;
  ASSERT_EQ(Tool("faults", &faults), 0);
  EXPECT_NE(faults.find("no injected failures"), std::string::npos) << faults;
}

}  // namespace
