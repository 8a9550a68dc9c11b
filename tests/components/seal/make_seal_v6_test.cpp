// The seal component as its hosts reach it: loaded as a component library,
// made by class id and called by dispatch id only, on soft UKeys whose seals
// the `ukey` tool (another process, another reading of the store) writes and
// reads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "components/seal/contract.h"
#include "components/seal/seal_format.h"
#include "platform/crypt/base64.h"
#include "platform/paths.h"
#include "tests/components/seal/seal_test_support.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using namespace sealtest;
using platform::dispatch::Dispatch;
using platform::dispatch::Variant;
namespace sc = sealcomponent;

// The code the component returns both from a login with a wrong PIN and from a commit that follows
// such a login.
constexpr int32_t kPinIncorrect = 0x0A000024;

Variant StoreKind() {
  return Variant(int32_t{2});
}
// The three arguments that every open and commit of the store passes here: kind 2, an empty string
// and 0.
std::vector<Variant> StoreArgs() {
  return {StoreKind(), Variant(""), Variant(int32_t{0})};
}

// The names of the seals in walking order, as the plug-in service walks
// them: 76, 57, then 36 from 0 while positive, 37 and 2.
std::vector<std::string> Names(Dispatch& d) {
  std::vector<std::string> names;
  Call(d, sc::kFindKey);
  // An unopened store yields an empty list.
  if (Call(d, sc::kOpenStore, StoreArgs()) != 0) return names;
  for (int32_t h = Call(d, sc::kNextSeal, {Variant(int32_t{0})}); h > 0;
       h = Call(d, sc::kNextSeal, {Variant(h)})) {
    // A handle that cannot be selected ends the walk. A name that will not read as a string shows
    // as "?".
    if (Call(d, sc::kSelectSeal, {Variant(h)}) != 0) break;
    names.push_back(Get(d, sc::kSealName).ToString().value_or("?"));
  }
  return names;
}

// Writes `names` (tiny images) as new seals of the key, replacing none.
int32_t CommitNew(Dispatch& d, const std::vector<std::string>& names,
                  const std::string& pin = "774209") {
  std::vector<std::string> results;
  for (const std::string& name : names)
    results.push_back(MakeResult(d, name, "STRDATA:" + Base64(TinyPng())));
  for (size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(i == 0 ? Call(d, sc::kHandFirstResult, {Variant(results[i])})
                     : Call(d, sc::kHandFurtherResult, {Variant("STRDATA:" + results[i])}),
              0);
  // The login's result is not checked. A wrong PIN shows up as the commit's return value.
  Call(d, sc::kLogin, {Variant(pin)});
  return Call(d, sc::kCommitStore, StoreArgs());
}

// The libraries are installed once for the suite. Each test gets a fresh key HTSEAL1 with no
// certificates and a new component instance.
class SealComponent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(softukey::InstallLibraries()); }
  void SetUp() override {
    ASSERT_TRUE(softukey::CreateKey(2603, "HTSEAL1", "--no-certs"));
    seal_ = NewComponent();
    ASSERT_TRUE(seal_);
  }
  // Runs the seal-image tool with `args` and returns the path of its output. The counter gives
  // each call its own file, so several drawings in one test do not overwrite each other.
  std::string Drawn(const std::string& args) {
    std::string path = testenv::TempDir() + "/seal-" + std::to_string(++drawn_) + ".png";
    std::string command =
        "'" + testenv::BinDir() + "/seal-image' " + args + " --out '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  std::unique_ptr<Dispatch> seal_;
  int drawn_ = 0;
};

TEST_F(SealComponent, ReadsWhatTheToolWroteThroughEveryReadingCall) {
  std::string company = Drawn("--company 奥瓦演示科技有限公司 --under 合同专用章");
  std::string person = Drawn("--person 李明");
  ASSERT_EQ(softukey::Run("seal add HTSEAL1 --name 奥瓦演示科技有限公司 --image '" + company + "'"),
            0);
  ASSERT_EQ(softukey::Run("seal add HTSEAL1 --name 李明 --image '" + person + "' --unit 个人"), 0);

  Dispatch& d = *seal_;
  EXPECT_EQ(Call(d, sc::kFindKey), 0);
  ASSERT_EQ(Call(d, sc::kOpenStore, StoreArgs()), 0);
  // Walking starts from 0 and gives handles 1 and 2. After the last seal it gives a negative
  // number.
  int32_t first = Call(d, sc::kNextSeal, {Variant(int32_t{0})});
  int32_t second = Call(d, sc::kNextSeal, {Variant(first)});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_LT(Call(d, sc::kNextSeal, {Variant(second)}), 0) << "no seal after the last";

  struct Expected {
    int32_t handle;
    const char* name;
    const char* number;
    std::string file;
    double mm;
  } expected[] = {{first, "奥瓦演示科技有限公司", "10001", company, 42.0},
                  {second, "李明", "10002", person, 20.0}};
  for (const Expected& e : expected) {
    ASSERT_EQ(Call(d, sc::kSelectSeal, {Variant(e.handle)}), 0);
    EXPECT_EQ(Get(d, sc::kSealName), Variant(e.name));
    EXPECT_EQ(Get(d, sc::kSealNumber), Variant(e.number));
    // Both sizes are compared in millimetres within 0.05: 42 for the company seal, 20 for the
    // personal one.
    EXPECT_NEAR(Get(d, sc::kImageWidth).ToDouble().value_or(0), e.mm, 0.05);
    EXPECT_NEAR(Get(d, sc::kImageHeight).ToDouble().value_or(0), e.mm, 0.05);
    // With 1 the image comes back as Base64 of the stored PNG. With 2 it comes back as a path to a
    // file whose bytes are the same.
    auto png = platform::crypt::Base64Decode(Text(d, sc::kSealImage, {Variant(int32_t{1})}));
    ASSERT_TRUE(png);
    EXPECT_EQ(*png, FileBytes(e.file));
    std::string shown = Text(d, sc::kSealImage, {Variant(int32_t{2})});
    // An rfind at position 0 that returns 0 means the path begins with the temp directory.
    EXPECT_EQ(shown.rfind(testenv::TempDir(), 0), 0u) << shown;
    EXPECT_EQ(FileBytes(shown), FileBytes(e.file));
  }
  // There is no seal with handle 7, so selecting it fails.
  EXPECT_NE(Call(d, sc::kSelectSeal, {Variant(int32_t{7})}), 0);
  // Even with no seal selected for rewriting, this member returns some text.
  EXPECT_FALSE(Text(d, sc::kRewriteInfo).empty());
}

TEST_F(SealComponent, WritesSealsThatAnotherProcessAndAnotherInstanceRead) {
  ASSERT_EQ(softukey::Run("seal add HTSEAL1 --name 旧章 --image /dev/null"), 0);
  Dispatch& d = *seal_;
  std::string company = Drawn("--company 奥瓦演示科技有限公司");
  // The first seal takes MakeResult's default number, which the tool later lists as 10001. The
  // second passes 10002 explicitly.
  std::string first = MakeResult(d, "公司公章", "STRDATA:" + Base64(FileBytes(company)));
  std::string second = MakeResult(d, "法人代表印鉴", "STRDATA:" + Base64(TinyPng()), "10002");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(Call(d, sc::kHandFirstResult, {Variant(first)}), 0);
  EXPECT_EQ(Call(d, sc::kHandFurtherResult, {Variant("STRDATA:" + second)}), 0);
  EXPECT_EQ(Call(d, sc::kLogin, {Variant("774209")}), 0);
  EXPECT_EQ(Call(d, sc::kCommitStore, StoreArgs()), 0);

  // The tool reads the store on its own; the new seals follow the old one.
  std::string exported = testenv::TempDir() + "/exported";
  platform::paths::MakeDirs(exported);
  std::string list = ToolList("HTSEAL1", "--export '" + exported + "'");
  // The old seal keeps handle 1, so the two new ones list as handles 2 and 3. The tiny image's
  // 0.53 mm is its 2 pixels at 96 dots per inch: 2 × 25.4 / 96 ≈ 0.53.
  EXPECT_NE(list.find("key HTSEAL1: 3 seals"), std::string::npos) << list;
  EXPECT_NE(
      list.find(
          "handle 2 \"公司公章\" number 10001 unit ca招投标企业 kind 8 42.00 x 42.00 mm, PNG"),
      std::string::npos)
      << list;
  EXPECT_NE(list.find("handle 3 \"法人代表印鉴\" number 10002 unit ca招投标企业 kind 8 0.53 x 0.53 "
                      "mm, PNG 73 bytes"),
            std::string::npos)
      << list;
  // The export names each file after its handle, so seal-2.png is the company seal.
  EXPECT_EQ(FileBytes(exported + "/seal-2.png"), FileBytes(company));

  // A second instance with no state of its own must find the same three seals, in order.
  std::unique_ptr<Dispatch> other = NewComponent();
  EXPECT_EQ(Names(*other), (std::vector<std::string>{"旧章", "公司公章", "法人代表印鉴"}));
}

// Stores no writer of ours leaves: each opens as no seals, or as the slot
// that still reads whole.
TEST_F(SealComponent, ADamagedStoreReadsAsNoSealsAndAWholeSlotWins) {
  // Builds and encodes a store of one seal with the given generation and name, so each case can
  // mix whole and damaged slots.
  auto slot = [](uint32_t generation, const std::string& name) {
    sealstore::Store store;
    store.generation = generation;
    sealstore::Seal seal;
    seal.handle = 1;
    seal.name = name;
    seal.image = TinyPng();
    store.seals.push_back(seal);
    return sealstore::EncodeSlot(store);
  };
  Bytes whole = slot(1, "旧章");
  Bytes cut(whole.begin(), whole.end() - 40);
  Bytes flipped = whole;
  flipped[whole.size() / 2] ^= 0x01;
  Bytes tooMany = whole;
  tooMany[16] = 0x00, tooMany[17] = 0x01, tooMany[18] = 0x00, tooMany[19] = 0x00;  // 65536 seals
  Bytes otherVersion = whole;
  otherVersion[9] = 2;
  struct Case {
    const char* what;
    Bytes slot0;
    Bytes slot1;  // empty: no file
    bool opens;
    std::vector<std::string> names;
  } cases[] = {
      {"garbage", Bytes(300, 'x'), {}, false, {}},
      {"truncated", cut, {}, false, {}},
      {"a byte changed", flipped, {}, false, {}},
      {"more seals than any store holds", tooMany, {}, false, {}},
      {"a format of later days", otherVersion, {}, false, {}},
      {"a torn newer slot", whole, cut, true, {"旧章"}},
      {"the newer of two whole slots", whole, slot(2, "新章"), true, {"新章"}},
      {"the newer slot first", slot(5, "新章"), slot(4, "旧章"), true, {"新章"}},
  };
  // Each case gets a fresh key under its own serial. This is needed because the previous case's
  // commit rewrote that key's store.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string serial = "HTBAD" + std::to_string(++n);
    // Pulling every key first leaves the new one as the only key plugged in.
    ASSERT_EQ(softukey::Run("pull"), 0);
    ASSERT_TRUE(softukey::CreateKey(2603, serial, "--no-certs"));
    ASSERT_TRUE(WriteRawFile(serial, "ORVASEAL.0", c.slot0));
    if (!c.slot1.empty()) {
      ASSERT_TRUE(WriteRawFile(serial, "ORVASEAL.1", c.slot1));
    }
    // The same component serves every case, so kFindKey has to run again to reach the newly made
    // key.
    Dispatch& d = *seal_;
    EXPECT_EQ(Call(d, sc::kFindKey), 0);
    EXPECT_EQ(Call(d, sc::kOpenStore, StoreArgs()) == 0, c.opens);
    EXPECT_EQ(Names(d), c.names);
    if (!c.opens) {
      EXPECT_EQ(Text(d, sc::kSealImage, {Variant(int32_t{1})}), "") << "no seal to show";
    }
    // A commit replaces a damaged store whole.
    EXPECT_EQ(CommitNew(d, {"新制"}), 0);
    // Whatever the damaged store showed is kept, and the committed seal follows it.
    std::vector<std::string> after = c.names;
    after.push_back("新制");
    EXPECT_EQ(Names(d), after);
  }
}

// However a commit fails, the key keeps the seals it had.
TEST_F(SealComponent, AFailedCommitLeavesTheOldSeals) {
  const std::string kOld = "handle 1 \"旧章\"";
  ASSERT_EQ(softukey::Run("seal add HTSEAL1 --name 旧章 --image /dev/null"), 0);
  struct Case {
    const char* what;
    std::function<void()> before;  // just before the commit
    std::function<void()> after;
  } cases[] = {
      {"the key pulled while the store is written",
       [] { softukey::Run("fault SKF_WriteFile 0x0A000023 --once"); }, [] {}},
      {"the key refusing the write", [] { softukey::Run("fault SKF_WriteFile 0x0A000030 --once"); },
       [] {}},
      {"the key pulled before the commit", [] { softukey::Run("pull HTSEAL1"); },
       [] { softukey::Run("plug HTSEAL1"); }},
  };
  // Each case repeats the whole sequence: make, open, delete handle 1, hand over, log in. The
  // fault is set just before the commit, so none of the earlier calls meet it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dispatch& d = *seal_;
    std::string result = MakeResult(d, "新章", Base64(TinyPng()));
    ASSERT_EQ(Call(d, sc::kOpenStore, StoreArgs()), 0);
    ASSERT_EQ(Call(d, sc::kDeleteSeal, {Variant(int32_t{1})}), 0);
    ASSERT_EQ(Call(d, sc::kHandFirstResult, {Variant(result)}), 0);
    ASSERT_EQ(Call(d, sc::kLogin, {Variant("774209")}), 0);
    c.before();
    EXPECT_NE(Call(d, sc::kCommitStore, StoreArgs()), 0);
    // The key is plugged back in so the tool can list it.
    c.after();
    std::string list = ToolList("HTSEAL1");
    EXPECT_NE(list.find("key HTSEAL1: 1 seal"), std::string::npos) << list;
    EXPECT_NE(list.find(kOld), std::string::npos) << list;
  }
  // Nothing of the failed commits lingers: the next one writes only its own,
  // and the deletion with it.
  Dispatch& d = *seal_;
  std::string result = MakeResult(d, "新章", Base64(TinyPng()));
  ASSERT_EQ(Call(d, sc::kOpenStore, StoreArgs()), 0);
  ASSERT_EQ(Call(d, sc::kDeleteSeal, {Variant(int32_t{1})}), 0);
  ASSERT_EQ(Call(d, sc::kHandFirstResult, {Variant(result)}), 0);
  ASSERT_EQ(Call(d, sc::kLogin, {Variant("774209")}), 0);
  EXPECT_EQ(Call(d, sc::kCommitStore, StoreArgs()), 0);
  EXPECT_EQ(Names(d), std::vector<std::string>{"新章"});
}

TEST_F(SealComponent, AWrongPinFailsTheCommitWithItsCodeAndSpendsOneTry) {
  Dispatch& d = *seal_;
  std::string result = MakeResult(d, "新章", Base64(TinyPng()));
  ASSERT_EQ(Call(d, sc::kHandFirstResult, {Variant(result)}), 0);
  // The wrong login is reported, and the commit after it fails with the same code.
  EXPECT_EQ(Call(d, sc::kLogin, {Variant("000000")}), kPinIncorrect);
  EXPECT_EQ(Call(d, sc::kCommitStore, StoreArgs()), kPinIncorrect);
  std::string show;
  softukey::Run("show HTSEAL1", &show);
  // One retry is gone, and nothing was written.
  EXPECT_NE(show.find("user PIN 9/10 retries"), std::string::npos) << show;
  EXPECT_NE(ToolList("HTSEAL1").find("key HTSEAL1: 0 seals"), std::string::npos);
  // Without a login the key refuses the write.
  ASSERT_EQ(Call(d, sc::kHandFirstResult, {Variant(result)}), 0);
  // With no login left in force, the commit's code comes from the key's refusal, not from the PIN
  // check.
  EXPECT_EQ(Call(d, sc::kCommitStore, StoreArgs()), 0x0A00002D);
}

TEST_F(SealComponent, ImagesThatAreNoPngMakeNoSeal) {
  Bytes png = TinyPng();
  Bytes badCrc = png;
  badCrc[30] ^= 0xFF;
  Bytes cut(png.begin(), png.begin() + 40);
  Bytes noData = png;
  noData.erase(noData.begin() + 33, noData.end() - 12);  // IHDR straight to IEND
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"no Base64", "STRDATA:this is no image!"},
      {"text, not a picture", "STRDATA:" + platform::crypt::Base64Encode(std::string("hello"))},
      {"a chunk's CRC wrong", "STRDATA:" + Base64(badCrc)},
      {"cut short", "STRDATA:" + Base64(cut)},
      {"no image data", "STRDATA:" + Base64(noData)},
      {"empty", ""},
  };
  Dispatch& d = *seal_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each bad text gives no result. The measured image width reads 0.0, and handing the same text
    // over as a result also fails.
    EXPECT_EQ(MakeResult(d, "坏章", c.text), "");
    EXPECT_EQ(Get(d, sc::kImageWidth), Variant(0.0));
    EXPECT_NE(Call(d, sc::kHandFirstResult, {Variant(c.text)}), 0);
  }
  // Image text is not result text, even when the image is valid.
  EXPECT_NE(Call(d, sc::kHandFurtherResult, {Variant("STRDATA:" + Base64(png))}), 0)
      << "an image is no result text";
  // The same PNG makes a result, so the refusals above came from the damaged images themselves.
  EXPECT_FALSE(MakeResult(d, "好章", "STRDATA:" + Base64(png)).empty());
}

TEST_F(SealComponent, AHundredSealsOnOneKey) {
  std::vector<std::string> names;
  for (int i = 1; i <= 100; ++i) names.push_back("印章" + std::to_string(i));
  // All hundred seals go in a single commit.
  ASSERT_EQ(CommitNew(*seal_, names), 0);
  std::unique_ptr<Dispatch> other = NewComponent();
  EXPECT_EQ(Names(*other), names);
  EXPECT_NE(ToolList("HTSEAL1").find("key HTSEAL1: 100 seals"), std::string::npos);
}

TEST(SealComponentContract, NumbersAreTheOnesItsHostsCall) {
  struct Case {
    const char* member;
    int value;
    int expected;
  } cases[] = {
      {"image data (property)", sc::kImageData, 1},
      {"seal name (property)", sc::kSealName, 2},
      {"seal number (property)", sc::kSealNumber, 3},
      {"unit text (property)", sc::kUnitText, 4},
      {"made width (property)", sc::kMadeWidth, 7},
      {"made height (property)", sc::kMadeHeight, 8},
      {"image width (property)", sc::kImageWidth, 11},
      {"image height (property)", sc::kImageHeight, 12},
      {"seal kind (property)", sc::kSealKind, 13},
      {"begin a new seal", sc::kBeginSeal, 34},
      {"write the new seal", sc::kWriteSeal, 35},
      {"next seal handle", sc::kNextSeal, 36},
      {"select a seal", sc::kSelectSeal, 37},
      {"open the store", sc::kOpenStore, 57},
      {"close and commit", sc::kCommitStore, 58},
      {"first made seal's result", sc::kHandFirstResult, 59},
      {"result of the seal just made", sc::kSealResult, 60},
      {"read before rewriting", sc::kRewriteInfo, 68},
      {"called first", sc::kFindKey, 76},
      {"delete a seal", sc::kDeleteSeal, 77},
      {"log in with a PIN", sc::kLogin, 78},
      {"image of the selected seal", sc::kSealImage, 91},
      {"further made seal's result", sc::kHandFurtherResult, 109},
  };
  // Hosts call members by these numbers, so changing any of them breaks those hosts.
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.member;
  EXPECT_STREQ(sc::kClassId, "{3F1A0364-AD32-4E2F-B550-14B878E2ECB1}");
}

}  // namespace
