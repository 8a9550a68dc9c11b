#include "assistant/flows/unlock/unlock_page.h"

#include <cstdio>

#include "assistant/core/diag_log.h"
#include "assistant/flows/pin/pin_rules.h"
#include "assistant/flows/unlock/page_message.h"
#include "assistant/flows/unlock/unlock_answer.h"
#include "assistant/flows/unlock/unlock_ids.h"
#include "assistant/flows/unlock/unlock_templates.h"
#include "assistant/flows/unlock/unlock_texts.h"
#include "assistant/flows/web_address.h"
#include "assistant/keys/key_type.h"
#include "assistant/keys/skf_key.h"
#include "assistant/service/service_calls.h"

using namespace unlockids;
using platform::ui::Rgb;

namespace {

// The administrator PINs the keys are shipped with, tried in this order.
constexpr const char* kAdminPins[] = {"90417736", "774209"};

// Administrator PIN tries a guess never takes: a key whose administrator PIN
// is neither default would otherwise lock it after a few presses of "确定",
// and then nobody could reset its user PIN any more.
constexpr unsigned long kAdminTriesKept = 2;

bool CodeLengthOk(const std::string& code) {
  return code.size() >= 6 && code.size() <= 10;
}

}  // namespace

CUnlockPage::CUnlockPage(FlowHost& host, UnlockState& state)
    : CChildPage("CUnlockPage", kTemplateUnlock), host_(host), state_(state) {}

platform::ui::DialogTemplate CUnlockPage::PageTemplate() const {
  return UnlockPageTemplate();
}

bool CUnlockPage::OnInitDialog() {
  SetItemColour(kTip, Rgb(0x66, 0x66, 0x66));
  PrepareForCode("", unlocktexts::kCallCustomerService);
  return true;
}

void CUnlockPage::OnCommand(int id) {
  switch (id) {
    case kCheckCode:
      CheckUnlockCode();
      break;
    case kOk:
      ResetPin();
      break;
    case kCancel:
      host_.ShowPage(kCertificateTab);
      break;
    default:
      break;
  }
}

void CUnlockPage::ShowMessage(const std::string& text, bool orange) {
  ShowPageMessage(*this, text, orange);
}

void CUnlockPage::EnablePinEntry(bool enable) {
  for (int id : {kNewPinEdit, kConfirmEdit, kOk}) EnableItem(id, enable);
  EnableItem(kCancel, true);
}

void CUnlockPage::PrepareForCode(const std::string& code, const std::string& hint) {
  modeText_.clear();
  ShowMessage(" ");
  for (int edit : {kNewPinEdit, kConfirmEdit}) SetItemText(edit, "");
  SetItemText(kCodeEdit, code);
  ShowItem(kCheckCode, true);
  EnableItem(kCheckCode, true);
  EnableItem(kCodeEdit, true);
  EnablePinEntry(false);
  SetItemText(kCodeCaption, unlocktexts::kCodeCaption);
  SetItemText(kCodeHint, unlocktexts::kCodeHint);
  SetItemText(kTip, hint);
  SetFocusItem(kCodeEdit);
}

void CUnlockPage::PrepareAfterSms() {
  modeText_ = "phone";
  for (int edit : {kNewPinEdit, kConfirmEdit}) SetItemText(edit, "");
  SetItemText(kCodeEdit, unlocktexts::kSmsPassedCode);
  EnableItem(kCodeEdit, false);
  EnableItem(kCheckCode, false);
  EnablePinEntry(true);
  SetItemText(kTip, " ");
  ShowMessage("提示：验证短信通过，请直接重置用户口令。", true);
  SetFocusItem(kNewPinEdit);
}

void CUnlockPage::CheckUnlockCode() {
  const std::string code = ItemText(kCodeEdit);
  // The hint asks for the code before "认证"; nothing goes to the service
  // without one of the length the page names.
  if (code.empty()) return ShowMessage(unlocktexts::kCodeEmpty);
  if (!CodeLengthOk(code)) return ShowMessage(unlocktexts::kCodeLength);

  // Whatever an earlier "认证" said, this answer alone decides.
  modeText_.clear();
  EnablePinEntry(false);
  ClearUnlockAnswer();
  ServiceAnswer answer = servicecalls::UnlockInfoCheck(state_.onlyNum);
  if (!answer.answered) {
    host_.ShowTip(answer.missingText, "red");
    ShowMessage(answer.missingText);
    return;
  }
  TakeUnlockAnswer(state_, {"code", "msg", "type", "status", "url"});
  if (state_.code != "200") {
    host_.MessageBox(FormatTwo("CheckUnlockInfo：%s\n返回错误消息：%s\n", state_.code, state_.msg),
                     unlocktexts::kBoxCaption, platform::ui::kMbOk);
    ShowMessage(state_.msg);
    return;
  }
  if (state_.type == "upload") {
    OpenServiceAddress(host_, state_.url);
    LogValue("unlockInfoCheck: upload (907)");
    ShowMessage(state_.msg);
    return;
  }
  // Only the service's own word for an admitted holder opens the PIN entry:
  // an activated code, or a passed check, answers "unlock" with status "0".
  if (state_.type != "unlock" || state_.status != "0") {
    ShowMessage(state_.msg.empty() ? unlocktexts::kCallCustomerService : state_.msg);
    return;
  }
  modeText_ = "unlocknum";
  ShowMessage("解锁码认证通过,请输入新口令!", true);
  EnablePinEntry(true);
  SetFocusItem(kNewPinEdit);
}

void CUnlockPage::ResetPin() {
  // Nobody reaches the key before the service admitted him.
  if (modeText_.empty()) return;
  auto refuse = [&](const char* text, int focus) {
    ShowMessage(text);
    SetFocusItem(focus);
  };
  if (state_.unlockMode == kModeCodeFromService && modeText_ != "phone") {
    const std::string code = ItemText(kCodeEdit);
    if (code.empty()) return refuse(unlocktexts::kCodeEmpty, kCodeEdit);
    if (!CodeLengthOk(code)) return refuse(unlocktexts::kCodeLength, kCodeEdit);
  }
  const std::string newPin = ItemText(kNewPinEdit);
  const std::string confirm = ItemText(kConfirmEdit);
  if (newPin.empty()) return refuse("请输入新密码!", kNewPinEdit);
  if (!PinLengthOk(newPin)) return refuse("新密码长度应为6-10位!", kNewPinEdit);
  if (newPin != confirm) {
    SetItemText(kNewPinEdit, "");
    SetItemText(kConfirmEdit, "");
    return refuse("两次输入的新密码不一致,请重新输入!", kNewPinEdit);
  }
  OperationSupport support = SupportFor(KeyOperation::kUnlockWithAdminPin, CurrentKeyType());
  if (support.access != KeyAccess::kSkf || support.library.empty())
    return refuse("请插入正确的UKey!", kNewPinEdit);
  // The service admitted the holder of the key the recovery began with; a
  // key put in its place since is not reset, and no result goes back for
  // a reset that the admitted key never had.
  KeyState& present = host_.GetKeyState();
  if (present.certCount <= 0 || present.deviceSerial != state_.keySerial)
    return refuse("请插入正确的UKey!", kNewPinEdit);

  if (UnblockWithAdminPins(support.library, newPin) != 0) {
    ShowMessage("密码重置失败,请联系400-555-0100");
    ReportReset(false);
    return;
  }
  ShowMessage("您的密码已重置,谢谢使用!", true);
  for (int edit : {kCodeEdit, kNewPinEdit, kConfirmEdit}) {
    SetItemText(edit, "");
    EnableItem(edit, false);
  }
  EnableItem(kOk, false);
  EnableItem(kCheckCode, false);
  host_.ShowPage(kCertificateTab);
  // The page is gone now: the status line carries the outcome.
  host_.ShowTip("您的密码已重置,谢谢使用!", "blue");
  ReportReset(true);
}

int CUnlockPage::UnblockWithAdminPins(const std::string& library, const std::string& newPin) {
  CSkfKey key;
  // Their results are not looked at: a key that did not open fails below.
  key.InitKey(library);
  key.OpenKey();
  int rc = -1;
  const std::string& serial = state_.keySerial;
  for (const char* adminPin : kAdminPins) {
    auto known = adminTriesLeft_.find(serial);
    if (known != adminTriesLeft_.end() && known->second <= kAdminTriesKept) {
      LogError("管理员口令剩余次数不足，不再尝试默认口令", static_cast<int>(known->second));
      return rc;
    }
    ULONG retries = 0;
    rc = key.UnblockPin(adminPin, newPin, &retries);
    if (rc == 0) {
      adminTriesLeft_.erase(serial);
      break;
    }
    LogError("UnblockPin", rc);
    if (rc == static_cast<int>(SAR_PIN_INCORRECT)) adminTriesLeft_[serial] = retries;
    if (rc == static_cast<int>(SAR_PIN_LOCKED)) adminTriesLeft_[serial] = 0;
  }
  return rc;
}

void CUnlockPage::ReportReset(bool success) {
  const char* word = success ? "success" : "fail";
  ClearUnlockAnswer();
  ServiceAnswer answer =
      servicecalls::UnlockResult(state_.onlyNum, std::string(word) + "_" + modeText_, word);
  if (!answer.answered) {
    host_.ShowTip(answer.missingText, "red");
    return;
  }
  CMyFun& record = CMyFun::Instance();
  if (record.code != "200")
    host_.MessageBox(FormatTwo("SuccessUnLock：%s\n返回错误消息：%s\n", record.code, record.msg),
                     unlocktexts::kBoxCaption, platform::ui::kMbOk);
}
