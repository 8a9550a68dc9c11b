// Seal storage on the key over the real seal component, reached through
// platform/dispatch, on soft UKeys: the edge cases of counting, reading and
// writing, and a key that fails in every way a key can while seals are made.
#include "assistant/keys/seal_storage.h"

#include <gtest/gtest.h>

#include <functional>

#include "components/seal/contract.h"
#include "tests/assistant/assistant_log.h"
#include "tests/components/seal/seal_test_support.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using platform::dispatch::Dispatch;

// MakeSeals writes its failure text into the string that ErrorText returns; the test checks that
// text only for kMakeSealsNotCommitted.
class RecordingHost : public SealWriteHost {
 public:
  void ShowProgress(const std::string& text) override { shown.push_back(text); }
  void CloseProgress() override { ++closed; }
  std::string& ErrorText() override { return error; }
  std::vector<std::string> shown;
  int closed = 0;
  std::string error;
};

// This matches a substring of any log line, unlike the exact line match used in the PKCS#11 walk
// test.
bool Logged(const std::string& text) {
  for (const std::string& line : testlog::LogLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// extra passes further tool options such as --handle, which let a case choose the handles the
// seals are given.
void AddToolSeal(const std::string& serial, const std::string& name,
                 const std::string& extra = "") {
  std::string png = testenv::TempDir() + "/tiny.png";
  const sealtest::Bytes bytes = sealtest::TinyPng();
  testenv::WriteFile(png, std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(
      softukey::Run("seal add " + serial + " --name " + name + " --image " + png + " " + extra), 0);
}

// ReadSeals fills the shared TheSealLists, so this replaces whatever a case had put there to be
// delivered.
std::vector<std::string> KeySealNames(Dispatch& seal) {
  ReadSeals(seal);
  return TheSealLists().names;
}

// Cases of this kind skip MakeSeals and only count and read what the tool wrote.
constexpr int kNoMaking = 0;  // the case only counts

struct Case {
  const char* what;
  std::vector<std::string> onKey;  // written by the tool first
  // This runs after the lists are filled and before MakeSeals, so it can change the key or the
  // lists in between.
  std::function<void(const std::string& serial, Dispatch& seal)> prepare;
  int kind;
  std::vector<std::string> delivered;  // a name starting "!" comes with an image that is no PNG
  int result;
  std::vector<std::string> after;
  // This count comes from CountSeals and can differ from the listed names: the first case counts 1
  // yet lists none.
  int count;
};

TEST(SealStorage, CountsReadsAndWritesWhateverTheKeyDoes) {
  ASSERT_TRUE(softukey::InstallLibraries());
  std::unique_ptr<Dispatch> component = sealtest::NewComponent();
  ASSERT_TRUE(component);
  Dispatch& seal = *component;
  // This writes 500 bytes of 0x5A over the store file, so the component cannot open it.
  const auto garble = [](const std::string& serial, Dispatch&) {
    ASSERT_TRUE(sealtest::WriteRawFile(serial, "ORVASEAL.0", sealtest::Bytes(500, 0x5A)));
  };
  std::vector<std::string> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back("印章" + std::to_string(i));
  const std::vector<Case> cases = {
      {"a first handle of 0 counts as one seal and lists none",
       {},
       [](const std::string& serial, Dispatch&) {
         AddToolSeal(serial, "零号", "--handle 0");
         AddToolSeal(serial, "一号");
       },
       kNoMaking,
       {},
       0,
       {},
       1},
      // Handles 5, 7, 5: the component's walk goes 5, 7, 5, 7, ... for ever.
      {"a handle met again ends the walk",
       {},
       [](const std::string& serial, Dispatch&) {
         AddToolSeal(serial, "甲", "--handle 5");
         AddToolSeal(serial, "乙", "--handle 7");
         AddToolSeal(serial, "丙", "--handle 5");
       },
       kNoMaking,
       {},
       0,
       {"甲", "乙"},
       2},
      {"kind 2 deletes the key's seals before writing",
       {"旧一", "旧二", "旧三"},
       nullptr,
       2,
       {"公司公章", "法人代表印鉴"},
       0,
       {"公司公章", "法人代表印鉴"},
       2},
      {"nothing delivered: -9191 and the key untouched",
       {"旧一"},
       nullptr,
       2,
       {},
       kMakeSealsNothingToWrite,
       {"旧一"},
       1},
      {"a store that does not open shows no seals", {}, garble, kNoMaking, {}, 0, {}, 0},
      {"a store that does not open is replaced whole", {}, garble, 2, {"新章"}, 0, {"新章"}, 1},
      {"an image that is no PNG", {}, nullptr, 2, {"!坏章"}, kMakeSealsNotWritten, {}, 0},
      {"the key pulled before the seals are made",
       {"旧一"},
       [](const std::string& serial, Dispatch&) { softukey::Run("pull " + serial); },
       2,
       {"新章"},
       kMakeSealsNotWritten,
       {"旧一"},
       1},
      {"the key pulled while the store is written",
       {},
       [](const std::string&, Dispatch&) {
         softukey::Run("fault SKF_WriteFile 0x0A000023 --once");
       },
       2,
       {"新章"},
       kMakeSealsNotCommitted,
       {},
       0},
      {"the key's PIN is not the default one",
       {},
       [](const std::string& serial, Dispatch&) {
         // With a user PIN other than the default, the seals are not committed, and MakeSeals
         // returns kMakeSealsNotCommitted.
         softukey::Run("set-pin " + serial + " --user 135790");
       },
       2,
       {"新章"},
       kMakeSealsNotCommitted,
       {},
       0},
      {"a hundred seals", {}, nullptr, 2, hundred, 0, hundred, 100},
      {"kind 1 writes again what ReadSeals read",
       {"公司公章", "法人代表印鉴"},
       [](const std::string& serial, Dispatch& d) {
         // ReadSeals fills TheSealLists from the key before the tool clears it, so kind 1 writes
         // back the two names without the case delivering any.
         ReadSeals(d);
         softukey::Run("seal clear " + serial);
       },
       1,
       {},
       0,
       {"公司公章", "法人代表印鉴"},
       2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string serial = "HTPART" + std::to_string(++n);
    ASSERT_TRUE(softukey::CreateKey(2603, serial, "--no-certs"));
    for (const std::string& name : c.onKey) AddToolSeal(serial, name);
    SealLists& lists = TheSealLists();
    lists = {};
    for (const std::string& name : c.delivered) {
      bool broken = name[0] == '!';
      lists.names.push_back(broken ? name.substr(1) : name);
      lists.images.push_back(broken ? "bm8gaW1hZ2U=" : sealtest::Base64(sealtest::TinyPng()));
    }
    if (c.prepare) c.prepare(serial, seal);
    RecordingHost host;
    if (c.kind != kNoMaking) {
      EXPECT_EQ(MakeSeals(seal, c.kind, host), c.result);
      // The nothing-to-write result comes back before any progress is shown. Every other result
      // shows the one message and closes it exactly once.
      if (c.result == kMakeSealsNothingToWrite) {
        EXPECT_TRUE(host.shown.empty());
      } else {
        EXPECT_EQ(host.shown, std::vector<std::string>{"电子签章正在制作中,请稍候......"});
        EXPECT_EQ(host.closed, 1);
      }
    }
    // The key is plugged back in and the faults cleared, so the count and read that follow see the
    // key even after the cases that pulled it.
    softukey::Run("plug " + serial);
    softukey::Run("clear-faults");
    EXPECT_EQ(CountSeals(seal), c.count);
    EXPECT_EQ(KeySealNames(seal), c.after);
    if (c.result == kMakeSealsNotCommitted) {
      // The error text must start with the fixed prefix, and it appears in the log with return
      // value -108.
      EXPECT_EQ(host.error.rfind("制作签章未成功,错误码：", 0), 0u) << host.error;
      EXPECT_TRUE(Logged(host.error + " , 错误返回值: -108...")) << host.error;
    }
    if (c.kind != kNoMaking && c.result == 0) {
      std::string list = sealtest::ToolList(serial);
      // The tool's listing must show number 10001, with unit "ca招投标企业" for kind 2 and "ca" for
      // kind 1.
      EXPECT_NE(list.find(std::string(" number 10001 unit ") +
                          (c.kind == 2 ? "ca招投标企业" : "ca") + " kind 8"),
                std::string::npos)
          << list;
      EXPECT_TRUE(Logged("签章变更业务-------->签章制作成功 , 记录值"));
    }
    ASSERT_EQ(softukey::Run("pull " + serial), 0);
  }
  EXPECT_TRUE(Logged("电子签章正在制作中,请稍候...... , 记录值"));
}

// A component that lists one seal it never deletes: making seals of kind 2
// stops deleting instead of asking for the same seal for ever.
TEST(SealStorage, ASealTheComponentKeepsEndsTheDeleting) {
  class KeepsItsSeal : public Dispatch {
   public:
    int Invoke(int dispid, const std::vector<platform::dispatch::Variant>&,
               platform::dispatch::Variant& result) override {
      // Past a hundred deletions the seal goes, so that a loop ends.
      if (dispid == sealcomponent::kDeleteSeal) ++deletes;
      // Seal 3 stays listed after every deletion until the hundredth, so a loop that deleted until
      // the list is empty would call delete again and again.
      int32_t first = deletes > 100 ? -1 : 3;
      result = platform::dispatch::Variant(dispid == sealcomponent::kNextSeal      ? first
                                           : dispid == sealcomponent::kDeleteSeal ? int32_t{-1}
                                           : dispid == sealcomponent::kWriteSeal  ? int32_t{-1}
                                                                                   : int32_t{0});
      return platform::dispatch::kOk;
    }
    int deletes = 0;
  } component;
  SealLists& lists = TheSealLists();
  lists = {};
  lists.names = {"新章"};
  lists.images = {"aW1hZ2U="};
  RecordingHost host;
  EXPECT_EQ(MakeSeals(component, 2, host), kMakeSealsNotWritten);
  // A single deletion shows that MakeSeals stops when the same seal is listed again after being
  // deleted, and then reports kMakeSealsNotWritten.
  EXPECT_EQ(component.deletes, 1);
}

}  // namespace
