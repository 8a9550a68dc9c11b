// The PIN change and PIN check pages on the headless backend, behind a
// recording FlowHost, against soft keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/flows/pin/pin_change_page.h"
#include "assistant/flows/pin/pin_check_page.h"
#include "assistant/flows/pin/pin_page_ids.h"
#include "assistant/keys/key_type.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "tests/support/recording_flow_host.h"
#include "tests/support/soft_ukey.h"

using namespace pinids;
using namespace platform::ui;

namespace {

// kRed is the message colour of a refusal and a failure. kGreen is the colour of a successful
// change.
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kGreen = Rgb(0x23, 0xB2, 0x81);

class PinPagesTest : public ::testing::Test {
 protected:
  // The soft key libraries are installed once for the whole suite, before any key is created.
  static void SetUpTestSuite() { ASSERT_TRUE(softukey::InstallLibraries()); }

  // Both pages share one parent and the same rectangle. They are reset right away, so each test
  // starts from the first state.
  PinPagesTest()
      : runtime_(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>()),
        parent_("CMainDlg") {
    DialogTemplate t;
    t.size = {510, 322};
    parent_.Create(t);
    change_.CreatePage(parent_, {5, 105, 747, 344});
    check_.CreatePage(parent_, {5, 105, 747, 344});
    change_.Reset();
    check_.Reset();
  }
  // Deselects the key, so the next test does not inherit this test's key type.
  ~PinPagesTest() override { SelectKeyType(0, 0); }

  // Types the fields, presses 确定 and returns the message line.
  std::string Change(const std::string& oldPin, const std::string& newPin,
                     const std::string& confirm) {
    ScriptedUser::Type(change_, kPinEdit, oldPin);
    ScriptedUser::Type(change_, kNewPinEdit, newPin);
    ScriptedUser::Type(change_, kConfirmEdit, confirm);
    ScriptedUser::Click(change_, kOk);
    // Handlers run only when the loop is dispatched, so the message is read after the click has
    // been handled.
    runtime_.Loop().DispatchPending();
    return change_.ItemText(kMessage);
  }
  std::string Check(const std::string& pin) {
    ScriptedUser::Type(check_, kPinEdit, pin);
    ScriptedUser::Click(check_, kOk);
    runtime_.Loop().DispatchPending();
    return check_.ItemText(kMessage);
  }
  // Creates the soft key under the given serial and selects its type as the current, plugged key.
  void PlugKey(int type, const std::string& serial) {
    ASSERT_TRUE(softukey::CreateKey(type, serial));
    SelectKeyType(type, 1);
  }

  Runtime runtime_;
  RecordingFlowHost host_;
  Window parent_;
  CPinChangePage change_{host_};
  CPinCheckPage check_{host_};
};

TEST_F(PinPagesTest, ChangeRefusesBadInputBeforeTheKey) {
  PlugKey(2603, "PIN001");
  struct Case {
    const char* oldPin;
    const char* newPin;
    const char* confirm;
    const char* message;
    int focus;
  } cases[] = {
      {"", "123456", "123456", "请输入旧密码!", kPinEdit},
      {"12345", "123456", "123456", "旧密码长度应为6-10位!", kPinEdit},
      {"12345678901", "123456", "123456", "旧密码长度应为6-10位!", kPinEdit},
      {"774209", "", "", "请输入新密码!", kNewPinEdit},
      {"774209", "12345678901", "12345678901", "新密码长度应为6-10位!", kNewPinEdit},
      {"774209", "123456", "123457", "两次输入的新密码不一致,请重新输入!", kNewPinEdit},
      {"774209", "12345!", "12345!", "密码只能是数字、英文大小字母，请重新输入!", kNewPinEdit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Change(c.oldPin, c.newPin, c.confirm), c.message) << c.message;
    EXPECT_EQ(change_.Item(kMessage)->textColour, kRed);
    EXPECT_EQ(change_.FocusItem(), c.focus) << c.message;
  }
  // The mismatch empties both new fields; no try of the key was spent.
  Change("774209", "123456", "654321");
  // Both new fields are emptied after the mismatch.
  EXPECT_EQ(change_.ItemText(kNewPinEdit), "");
  EXPECT_EQ(change_.ItemText(kConfirmEdit), "");
  EXPECT_EQ(Check("774209"), "提示：您输入的密码正确!");
}

TEST_F(PinPagesTest, ChangeOnTheKey) {
  PlugKey(2603, "PIN002");
  // An old PIN with any characters passes the checks; the key refuses it.
  EXPECT_EQ(Change("77420!", "abcDEF12", "abcDEF12"),
            "修改密码失败，原因：原密码不正确，还剩余9次尝试机会!");
  EXPECT_EQ(change_.ItemText(kPinEdit), "");
  EXPECT_EQ(change_.FocusItem(), kPinEdit);
  EXPECT_EQ(Change("774209", "abcDEF12", "abcDEF12"), "提示：用户密码修改成功!");
  EXPECT_EQ(change_.Item(kMessage)->textColour, kGreen);
  // After a success all three fields are emptied and the message turns green.
  for (int edit : {kPinEdit, kNewPinEdit, kConfirmEdit}) EXPECT_EQ(change_.ItemText(edit), "");
  EXPECT_EQ(Check("abcDEF12"), "提示：您输入的密码正确!");
  // Typing into the old PIN field empties the message line.
  ScriptedUser::Type(change_, kPinEdit, "a");
  runtime_.Loop().DispatchPending();
  EXPECT_EQ(change_.ItemText(kMessage), "");
}

TEST_F(PinPagesTest, CheckCountsDownToTheLock) {
  // Type 2804 has a PIN library, since its wrong PINs reach the key and count down.
  PlugKey(2804, "PIN003");
  EXPECT_EQ(Check(""), "请输入您的Ukey密码!");
  EXPECT_EQ(Check("12345"), "Ukey密码密码长度应为6-10位!");
  // Ten wrong PINs count down from 9 to 0 tries left.
  for (int left = 9; left >= 0; --left)
    EXPECT_EQ(Check("000000"),
              "验证密码失败，原因：密码不正确，还剩余" + std::to_string(left) + "次尝试机会!");
  EXPECT_EQ(check_.ItemText(kPinEdit), "000000");  // the PIN stays in the field
  // Once no try is left, even the right PIN is refused with 0 tries.
  EXPECT_EQ(Check("774209"), "验证密码失败，原因：密码不正确，还剩余0次尝试机会!");
}

TEST_F(PinPagesTest, LengthsCountCharactersNotBytes) {
  PlugKey(2603, "PIN005");
  // Neither page is tested for the characters of the PIN it sends, so a
  // Chinese PIN is measured in characters like any other: four are too few
  // and never reach the key, six (fourteen bytes) are enough.
  struct Case {
    const char* pin;
    const char* check;
    const char* change;  // as the old PIN
  } cases[] = {
      {"密码12", "Ukey密码密码长度应为6-10位!", "旧密码长度应为6-10位!"},
      {"密码密码密码密码密码密", "Ukey密码密码长度应为6-10位!", "旧密码长度应为6-10位!"},
      {"密码密码12", "验证密码失败，原因：密码不正确，还剩余9次尝试机会!",
       "修改密码失败，原因：原密码不正确，还剩余8次尝试机会!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(c.pin), c.check) << c.pin;
    EXPECT_EQ(Change(c.pin, "123456", "123456"), c.change) << c.pin;
  }
  // The refused PINs spent no try.
  EXPECT_EQ(Check("774209"), "提示：您输入的密码正确!");
}

TEST_F(PinPagesTest, OnlyKeysWithAPinLibraryAreTried) {
  struct Case {
    int type;  // the current key type
    bool plugged;
    const char* check;
  } cases[] = {
      {2604, true, "请插入正确的UKey!"},
      {0, false, "请插入正确的UKey!"},
      {2603, false, "验证密码失败，原因：密码不正确，请联系客户服务中心!"},
  };
  for (const Case& c : cases) {
    if (c.plugged) {
      ASSERT_TRUE(softukey::CreateKey(c.type, "PIN004"));
    }
    // The plugged flag is 1 for every nonzero type, including 2603, whose soft key is never
    // created here.
    SelectKeyType(c.type, c.type ? 1 : 0);
    EXPECT_EQ(Check("774209"), c.check) << c.type;
    std::string changed = Change("774209", "123456", "123456");
    std::string expected = std::string(c.check) == "请插入正确的UKey!"
                               ? "请插入正确的UKey!"
                               : "修改密码失败，原因：原密码不正确，请联系客户服务中心!";
    EXPECT_EQ(changed, expected) << c.type;
  }
}

TEST_F(PinPagesTest, MaskingButtonsAndTheWayBack) {
  struct Case {
    Window* page;
    int button;
    int edit;
  } cases[] = {{&change_, kMaskOld, kPinEdit},
               {&change_, kMaskNew, kNewPinEdit},
               {&change_, kMaskConfirm, kConfirmEdit},
               {&check_, kMaskCheck, kPinEdit}};
  for (const Case& c : cases) {
    EXPECT_TRUE(c.page->IsItemPassword(c.edit));
    EXPECT_EQ(c.page->Item(c.button)->image, kImgMasked);
    ScriptedUser::Click(*c.page, c.button);
    runtime_.Loop().DispatchPending();
    EXPECT_FALSE(c.page->IsItemPassword(c.edit));
    EXPECT_EQ(c.page->Item(c.button)->image, kImgPlain);
    EXPECT_EQ(c.page->FocusItem(), c.edit);
    ScriptedUser::Click(*c.page, c.button);
    runtime_.Loop().DispatchPending();
    EXPECT_TRUE(c.page->IsItemPassword(c.edit));
  }
  for (Window* page : {static_cast<Window*>(&change_), static_cast<Window*>(&check_)})
    for (int id : {kCancel, kMyCertificate}) {
      ScriptedUser::Click(*page, id);
      runtime_.Loop().DispatchPending();
    }
  // Cancel and 我的证书 on either page each show page 101, so four clicks record four entries.
  EXPECT_EQ(host_.shownPages, (std::vector<int>{101, 101, 101, 101}));
}

TEST_F(PinPagesTest, ResetShowsTheFirstState) {
  // The typed text is left undispatched, and Reset still clears it.
  ScriptedUser::Type(change_, kPinEdit, "123");
  change_.Reset();
  EXPECT_EQ(change_.ItemText(kPinEdit), "");
  // The change page's first message is two spaces in blue. The check page's first message is one
  // space in red.
  EXPECT_EQ(change_.ItemText(kMessage), "  ");
  EXPECT_EQ(change_.Item(kMessage)->textColour, Rgb(0, 0, 255));
  EXPECT_EQ(change_.ItemText(kOldPinCaption), "旧密码：");
  EXPECT_FALSE(change_.IsItemVisible(kUnlockButton));
  EXPECT_EQ(change_.ItemText(kTip),
            "温馨提示：请牢记修改后的密码，若您忘记请在线申请解锁或联系TELU客服中心。");
  check_.Reset();
  EXPECT_EQ(check_.ItemText(kMessage), " ");
  EXPECT_EQ(check_.Item(kMessage)->textColour, kRed);
}

}  // namespace
