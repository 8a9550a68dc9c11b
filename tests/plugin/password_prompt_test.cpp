// The PIN prompt answered by a scripted user on the headless backend with
// the virtual clock: its controls, the confirm paths, cancel, close, the
// 20-character field and the 21-tick time-out; and SOF_LoginSign through it
// on a soft key.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/ui_clock.h"
#include "plugin/password_dlg.h"
#include "plugin/plugin_operations.h"
#include "tests/plugin/operations_world.h"

namespace {

using namespace platform::ui;

// Each test gets its own Runtime with the headless backend and a virtual clock. Dialogs therefore
// run without a display, and time moves only when a test advances it.
class PasswordPrompt : public ::testing::Test {
 protected:
  PasswordPrompt() : runtime_(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>()) {}
  // The cast holds because the constructor built a HeadlessBackend. The scripted user acts on
  // dialogs opened while a call runs.
  ScriptedUser& User() { return static_cast<HeadlessBackend&>(runtime_.GetBackend()).User(); }
  Runtime runtime_;
};

// One scripted answer to the prompt: the actions done on the open dialog, the code
// ShowPasswordPrompt must return, and what the slot must then hold.
struct PromptCase {
  const char* name;
  std::function<void(Window&)> act;
  int result;
  const char* slot;  // what PasswordSlot holds afterwards
};

TEST_F(PasswordPrompt, ConfirmCancelCloseAndTheFieldLimit) {
  // The field limit counts characters, not bytes: 21 copies of a three-byte UTF-8 character leave
  // 20 characters, or 60 bytes. Cancel, Escape and close all return kIdCancel and leave the slot
  // as it was.
  const PromptCase cases[] = {
      {"confirm button", [](Window& w) { ScriptedUser::Type(w, kPasswordEdit, "774209");
                                         ScriptedUser::Click(w, kPasswordConfirm); },
       kIdOk, "774209"},
      {"Enter in the PIN field", [](Window& w) { ScriptedUser::Type(w, kPasswordEdit, "246810");
                                                 ScriptedUser::PressKey(w, kKeyReturn); },
       kIdOk, "246810"},
      {"21 characters keep the first 20",
       [](Window& w) { ScriptedUser::Type(w, kPasswordEdit, "123456789012345678901");
                       ScriptedUser::Click(w, kPasswordConfirm); },
       kIdOk, "12345678901234567890"},
      {"20 Chinese characters of 21", [](Window& w) {
         std::string text;
         for (int i = 0; i < 21; ++i) text += "密";
         ScriptedUser::Type(w, kPasswordEdit, text);
         ScriptedUser::Click(w, kPasswordConfirm); },
       kIdOk, "密密密密密密密密密密密密密密密密密密密密"},
      {"empty confirm", [](Window& w) { ScriptedUser::Click(w, kPasswordConfirm); }, kIdOk, ""},
      {"cancel button", [](Window& w) { ScriptedUser::Type(w, kPasswordEdit, "999999");
                                        ScriptedUser::Click(w, kIdCancel); },
       kIdCancel, "before"},
      {"Escape", [](Window& w) { ScriptedUser::PressKey(w, kKeyEscape); }, kIdCancel, "before"},
      {"closing the window", [](Window& w) { w.PostMessage(kMsgClose); }, kIdCancel, "before"},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The slot starts as "before" so the cancelled cases can show it was never written. An empty
    // confirm still returns kIdOk and empties the slot.
    std::string slot = "before";
    // Registers the actions for a dialog of that class; they run while ShowPasswordPrompt is
    // waiting.
    User().OnDialog("CPasswordDlg", c.act);
    EXPECT_EQ(ShowPasswordPrompt(slot), c.result);
    EXPECT_EQ(slot, c.slot);
  }
}

TEST_F(PasswordPrompt, ShowsItsTitleHintAndAHiddenPinField) {
  bool seen = false;
  User().OnDialog("CPasswordDlg", [&](Window& w) {
    seen = true;
    EXPECT_EQ(w.Title(), "请输入U盾密码");
    EXPECT_EQ(w.TemplateId(), 132);
    EXPECT_TRUE(w.IsItemPassword(kPasswordEdit));
    EXPECT_EQ(w.ItemText(kPasswordEdit), "");
    EXPECT_EQ(w.ItemText(kPasswordConfirm), "确定");
    EXPECT_EQ(w.ItemText(kIdCancel), "取消");
    // The confirm control is kPasswordConfirm, and the standard OK control is hidden.
    EXPECT_FALSE(w.IsItemVisible(kIdOk));
    bool hint = false;
    // The hint is searched for by its text among all controls, whatever its identifier.
    for (const auto& control : w.Controls()) hint = hint || control->text == "提示：请输入6-20位U盾密码！";
    EXPECT_TRUE(hint);
    ScriptedUser::Click(w, kIdCancel);
  });
  std::string slot;
  ShowPasswordPrompt(slot);
  EXPECT_TRUE(seen);
}

// The clock is advanced 20000 ms and then 1000 ms more. After 20 ticks the timer still runs with
// its 1000 ms period and the window is visible. The 21st tick removes the timer (period -1), and
// the prompt returns kIdCancel without writing the slot.
TEST_F(PasswordPrompt, ClosesItselfAtTheTwentyFirstTick) {
  int periodAfter20 = 0, periodAfter21 = 0;
  bool visibleAfter20 = false;
  User().OnDialog("CPasswordDlg", [&](Window& w) {
    EventLoop& loop = w.GetRuntime().Loop();
    loop.AdvanceBy(20000);
    periodAfter20 = w.TimerPeriod(kPasswordTimer);
    visibleAfter20 = w.IsVisible();
    loop.AdvanceBy(1000);
    periodAfter21 = w.TimerPeriod(kPasswordTimer);
  });
  std::string slot = "before";
  EXPECT_EQ(ShowPasswordPrompt(slot), kIdCancel);
  EXPECT_EQ(periodAfter20, 1000) << "still waiting after 20 ticks";
  EXPECT_TRUE(visibleAfter20);
  EXPECT_EQ(periodAfter21, -1) << "the 21st tick ends it";
  EXPECT_EQ(slot, "before");
}

// Runs SOF_LoginSign on a soft SM2 key, with the dialog answered by the scripted user.
class LoginSign : public PasswordPrompt {
 protected:
  void SetUp() override {
    ASSERT_TRUE(opsworld::SetUp("SM2LOGIN"));
    // nullptr clears any prompt stub a previous test installed, so SOF_LoginSign opens
    // CPasswordDlg.
    CPluginOperations::Instance().SetPasswordPrompt(nullptr);
  }
  // Scripts the prompt to type pin and press confirm.
  void Answer(const std::string& pin) {
    User().OnDialog("CPasswordDlg", [pin](Window& w) {
      ScriptedUser::Type(w, kPasswordEdit, pin);
      ScriptedUser::Click(w, kPasswordConfirm);
    });
  }
};

TEST_F(LoginSign, SignsWithTheTypedPinAndRemembersTheLogin) {
  Answer(opsworld::kPin);
  opsworld::Answer signed_ = opsworld::Call("label=SOF_LoginSign&Srcdata=页面原文&AuthType=P7");
  ASSERT_EQ(signed_.Get("retCode"), "0") << signed_.raw;
  EXPECT_EQ(signed_.Names(), opsworld::Names({"retCode", "retMsg", "keySN", "signdata", "certdata"}));
  // keySN is the serial of the soft key the fixture created.
  EXPECT_EQ(signed_.Get("keySN"), "SM2LOGIN");
  // No prompt is answered any more: a second one would be cancelled.
  opsworld::Answer after = opsworld::Call("label=SOF_SignAfterLogin&Srcdata=more&AuthType=P7");
  EXPECT_EQ(after.Get("retCode"), "0") << after.raw;
  EXPECT_EQ(opsworld::Call("label=SOF_IsLogin&KeySN=SM2LOGIN").Get("retCode"), "0");
}

TEST_F(LoginSign, ShortPinCancelAndTimeOut) {
  Answer("77420");
  // A 5-character PIN gives -6002 here, but with a different message from the one the operations
  // table expects for a 5-character PIN passed as Pwd.
  opsworld::Answer shortPin = opsworld::Call("label=SOF_LoginSign&Srcdata=x&AuthType=P1");
  EXPECT_EQ(shortPin.Get("retCode"), "-6002");
  EXPECT_EQ(shortPin.Get("retMsg"), "输入的密码长度异常");
  // Nobody answers: the prompt runs out its 21 ticks.
  User().OnDialog("CPasswordDlg", [](Window& w) { w.GetRuntime().Loop().AdvanceBy(21000); });
  opsworld::Answer timedOut = opsworld::Call("label=SOF_LoginSign&Srcdata=x&AuthType=P1");
  EXPECT_EQ(timedOut.Get("retCode"), "-6034");
  EXPECT_EQ(timedOut.Get("retMsg"), "用户取消操作或未输入密码");
  // A PIN the key refuses: the empty signature, and no login.
  Answer("000000");
  // -6007, then -6024 on the next sign: the refused PIN leaves no login behind.
  EXPECT_EQ(opsworld::Call("label=SOF_LoginSign&Srcdata=x&AuthType=P7").Get("retCode"), "-6007");
  EXPECT_EQ(opsworld::Call("label=SOF_SignAfterLogin&Srcdata=x&AuthType=P7").Get("retCode"), "-6024");
}

}  // namespace
