/*
 * The SMS check of the PIN recovery. The holder completes the reserved mobile number, and the page
 * asks the service to check it. It then starts a 60-second countdown that holds back the send
 * button, sends the typed code for verification and, once it is accepted, hands over to the unlock
 * page in phone mode. State passes through the shared UnlockState: CheckPhone stores the answer
 * record's SmsUniqued, and VerifySmsCode sends it back with onlyNum. ChangePhone asks the service
 * for another route and either opens the upload address it returns or moves to the unlock page to
 * wait for a code.
 */
#include "assistant/flows/unlock/sms_verify_page.h"

#include <cstdio>

#include "assistant/core/diag_log.h"
#include "assistant/flows/unlock/page_message.h"
#include "assistant/flows/unlock/unlock_answer.h"
#include "assistant/flows/unlock/unlock_ids.h"
#include "assistant/flows/unlock/unlock_page.h"
#include "assistant/flows/unlock/unlock_templates.h"
#include "assistant/flows/unlock/unlock_texts.h"
#include "assistant/flows/web_address.h"
#include "assistant/service/service_calls.h"

using namespace unlockids;
using platform::ui::Rgb;

namespace {

// Shown whenever a call got no answer at all (the kNoAnswer result), as opposed to an answer
// carrying a refusal in msg.
constexpr const char* kPhoneMissing =
    "系统未返回正常的检查手机号请求结果，可能原因：网络是否正常！";

}  // namespace

// The countdown is not running at first (countdownRunning_ defaults to false), so the first
// StartCountdown shows 60 without resetting anything.
CSmsVerifyPage::CSmsVerifyPage(FlowHost& host, UnlockState& state, CUnlockPage& unlockPage)
    : CChildPage("CSmsVerifyPage", kTemplateSms),
      host_(host),
      state_(state),
      unlockPage_(unlockPage),
      seconds_(kCountdownSeconds) {}

platform::ui::DialogTemplate CSmsVerifyPage::PageTemplate() const {
  return SmsVerifyPageTemplate();
}

bool CSmsVerifyPage::OnInitDialog() {
  SetItemColour(kTip, Rgb(0x66, 0x66, 0x66));
  SetItemColour(kCountdown, Rgb(0x66, 0x66, 0x66));
  return true;
}

// "取消" only switches to the certificate tab: the state, the typed texts and a running countdown
// all stay as they are for a later return.
void CSmsVerifyPage::OnCommand(int id) {
  switch (id) {
    case kSendSms:
      SendSmsCode();
      break;
    case kOk:
      ConfirmSmsCode();
      break;
    case kChangePhone:
      ChangePhone();
      break;
    case kCancel:
      host_.ShowPage(kCertificateTab);
      break;
    default:
      break;
  }
}

void CSmsVerifyPage::ShowMessage(const std::string& text, bool orange) {
  ShowPageMessage(*this, text, orange);
}

// The countdown and the visibility of "更换手机号" are left untouched, so a holder who comes back still
// sees the remaining seconds.
void CSmsVerifyPage::PrepareForPhone(const std::string& phonePrefix) {
  SetItemText(kSmsCodeEdit, "");
  ShowMessage(" ");
  SetItemText(kPhoneEdit, phonePrefix);
  SetFocusItem(kPhoneEdit);
}

void CSmsVerifyPage::SendSmsCode() {
  const std::string phone = ItemText(kPhoneEdit);
  // The length is counted in bytes, so eleven ASCII digits pass.
  if (phone.size() != 11) return ShowMessage("提示：您输入的手机号不为11位！");
  // state_.phone is the full number from the unlock request; the edit was pre-filled with its
  // first seven characters, so the holder types the last four. A mismatch offers the change-phone
  // route.
  if (phone != state_.phone) {
    ShowMessage(
        "提示：您输入的手机号与办理证书时预留的不一致！若您单位已更换经办人，请至窗口变更。");
    // The holder whose number changed may ask the service for another way.
    ShowItem(kChangePhone, true);
    return;
  }
  int result = CheckPhone(phone);
  // For a non-"200" answer, CheckPhone has already put its code and message in the host's tip; the
  // message line then shows the answer's own msg.
  if (result != 0) return ShowMessage(result == kNoAnswer ? kPhoneMissing : state_.msg);
  ShowMessage("提示：请您稍等，系统正在为你发送验证码！", true);
  StartCountdown();
}

// The record is cleared first so that a field missing from this answer reads empty and not as an
// earlier call's value. The answer maps to a result: type "verify" gives 0, "unlock" 901, "pay"
// 902, "phone" 904 and any other type 903.
int CSmsVerifyPage::CheckPhone(const std::string& phone) {
  ClearUnlockAnswer();
  ServiceAnswer answer = servicecalls::CheckPhone(state_.onlyNum, phone);
  if (!answer.answered) return kNoAnswer;
  TakeUnlockAnswer(state_, {"code", "msg", "type", "status"});
  if (state_.code != "200") {
    host_.ShowTip(FormatTwo("CheckPhone：%s\n返回错误消息：%s\n", state_.code, state_.msg), "red");
    return AnswerCodeResult(state_.code);
  }
  // SmsUniqued is not among the copied names, so it is taken straight from the answer record;
  // VerifySmsCode later needs it.
  state_.SmsUniqued = CMyFun::Instance().SmsUniqued;
  if (state_.type == "verify") return 0;
  if (state_.type == "unlock") return kUnlockAnswer;
  if (state_.type == "pay") return kPayAnswer;
  if (state_.type == "phone") return kPhoneAnswer;
  return kOtherAnswer;
}

// A request while the countdown runs only re-disables the button and redraws the current seconds.
// A request after it ran out finds seconds_ at 0 and starts again from 60.
void CSmsVerifyPage::StartCountdown() {
  EnableItem(kSendSms, false);
  if (!countdownRunning_) {
    if (seconds_ <= 0) seconds_ = kCountdownSeconds;
    countdownRunning_ = true;
    SetTimer(kTimerCountdown, kCountdownTickMs);
  }
  char text[32];
  std::snprintf(text, sizeof text, "（ %d s ）", seconds_);
  SetItemText(kCountdown, text);
  ShowItem(kCountdown, true);
}

void CSmsVerifyPage::OnTimer(int id) {
  if (id != kTimerCountdown) return;
  // Starting from 60, the label reads 59, 58, … 1, and the 60th tick reaches 0 and ends the
  // countdown. seconds_ stays 0, which StartCountdown takes as "start afresh".
  --seconds_;
  if (seconds_ > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "（ %d s ）", seconds_);
    SetItemText(kCountdown, text);
    return;
  }
  KillTimer(kTimerCountdown);
  countdownRunning_ = false;
  ShowItem(kCountdown, false);
  EnableItem(kSendSms, true);
}

void CSmsVerifyPage::ConfirmSmsCode() {
  const std::string phoneCode = ItemText(kSmsCodeEdit);
  // Exactly six bytes, so "123456" goes on to the service and "12345" never does.
  if (phoneCode.size() != 6) return ShowMessage("     提示：验证码应为6位！");
  int result = VerifySmsCode(phoneCode);
  if (result != 0) return ShowMessage(result == kNoAnswer ? kPhoneMissing : state_.msg);
  state_.smsPassed = true;
  // The unlock page is prepared before it is shown, so it opens with the PIN edits already enabled
  // and the code edit disabled.
  unlockPage_.PrepareAfterSms();
  host_.ShowFlowPage("CUnlockPage");
  Show(platform::ui::ShowCommand::Hide);
}

int CSmsVerifyPage::VerifySmsCode(const std::string& phoneCode) {
  ClearUnlockAnswer();
  ServiceAnswer answer = servicecalls::Verify(state_.onlyNum, state_.SmsUniqued, phoneCode);
  // On no answer, the host's tip and, through the caller, the message line both show the
  // missing-answer text.
  if (!answer.answered) {
    host_.ShowTip(kPhoneMissing, "red");
    return kNoAnswer;
  }
  TakeUnlockAnswer(state_, {"code", "msg", "type", "status"});
  // A non-"200" code becomes its number, or -8001 when it is empty or not a number, so it never
  // reads as 0.
  if (state_.code != "200") return AnswerCodeResult(state_.code);
  return 0;
}

// ForgetPhone is given state_ itself, so these fields are emptied here rather than through
// ClearUnlockAnswer.
void CSmsVerifyPage::ChangePhone() {
  // The answer goes straight into the unlock fields; the fields it may lack
  // must not keep an earlier answer's values.
  for (std::string* field :
       {&state_.code, &state_.msg, &state_.type, &state_.status, &state_.url, &state_.unlockNum})
    field->clear();
  ServiceAnswer answer = servicecalls::ForgetPhone(state_.onlyNum, state_);
  if (!answer.answered) return ShowMessage(kPhoneMissing);
  // The numeric result is logged only; the holder sees the answer's msg.
  if (state_.code != "200") {
    LogError("forgetPhone", AnswerCodeResult(state_.code));
    return ShowMessage(state_.msg);
  }
  // For "upload", the service's address is opened only if it passes IsWebAddress, and the holder
  // stays on this page with the answer's message.
  if (state_.type == "upload") {
    OpenServiceAddress(host_, state_.url);
    LogValue("forgetPhone: upload (907)");
    return ShowMessage(state_.msg);
  }
  // Any other successful answer leads to the unlock page, prefilled with the answer's unlockNum
  // and the call-customer-service hint.
  unlockPage_.PrepareForCode(state_.unlockNum, unlocktexts::kCallCustomerService);
  host_.ShowFlowPage("CUnlockPage");
  Show(platform::ui::ShowCommand::Hide);
}
