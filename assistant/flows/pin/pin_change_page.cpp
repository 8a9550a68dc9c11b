/*
 * Changes the user PIN of the plugged key. After the base has handled navigation, OK runs
 * ChangeUserPin and the three mask buttons toggle their edits. ChangeUserPin checks the old, new
 * and confirmation PINs in order, then asks the base's CSkfKey to change the PIN. Refusals and
 * results go to the shared message line.
 */
#include "assistant/flows/pin/pin_change_page.h"

#include <cstdio>

#include "assistant/flows/pin/pin_page_ids.h"
#include "assistant/flows/pin/pin_rules.h"
#include "assistant/flows/pin/pin_templates.h"
#include "assistant/keys/key_type.h"

using namespace pinids;
using platform::ui::Rgb;

CPinChangePage::CPinChangePage(FlowHost& host)
    : CPinPageBase("CPinChangePage", kTemplatePinChange, host) {}

platform::ui::DialogTemplate CPinChangePage::PageTemplate() const {
  return PinChangeTemplate();
}

bool CPinChangePage::OnInitDialog() {
  // The three mask buttons start with the masked picture.
  for (int button : {kMaskOld, kMaskNew, kMaskConfirm}) SetItemImage(button, kImgMasked);
  SetItemColour(kTip, Rgb(0x66, 0x66, 0x66));
  Reset();
  return true;
}

void CPinChangePage::Reset() {
  for (int edit : {kPinEdit, kNewPinEdit, kConfirmEdit}) SetItemText(edit, "");
  SetItemText(kMessage, "  ");
  SetItemColour(kMessage, Rgb(0, 0, 255));
  // Reset also hides the unlock button and restores both captions and the tip text.
  ShowItem(kUnlockButton, false);
  SetItemText(kOldPinCaption, "旧密码：");
  SetItemText(kUnlockCaption, " ");
  SetItemText(kTip, "温馨提示：请牢记修改后的密码，若您忘记请在线申请解锁或联系TELU客服中心。");
}

void CPinChangePage::OnCommand(int id) {
  // Navigation is checked first, so 1081 and 1082 never reach the switch.
  if (HandleNavigation(id)) return;
  switch (id) {
    case kOk:
      ChangeUserPin();
      break;
    case kMaskOld:
      ToggleMask(kMaskOld, kPinEdit);
      break;
    case kMaskNew:
      ToggleMask(kMaskNew, kNewPinEdit);
      break;
    case kMaskConfirm:
      ToggleMask(kMaskConfirm, kConfirmEdit);
      break;
    default:
      break;
  }
}

void CPinChangePage::OnEditChange(int id) {
  // Only typing in the old PIN clears the message line; the other two edits leave it.
  if (id == kPinEdit) SetItemText(kMessage, "");
}

void CPinChangePage::ChangeUserPin() {
  const std::string oldPin = ItemText(kPinEdit);
  const std::string newPin = ItemText(kNewPinEdit);
  const std::string confirm = ItemText(kConfirmEdit);
  auto refuse = [&](const char* text, int focus) {
    ShowMessage(text);
    SetFocusItem(focus);
  };
  // The first failing check shows its message and focuses the edit at fault; later checks are
  // skipped.
  if (oldPin.empty()) return refuse("请输入旧密码!", kPinEdit);
  if (!PinLengthOk(oldPin)) return refuse("旧密码长度应为6-10位!", kPinEdit);
  if (newPin.empty()) return refuse("请输入新密码!", kNewPinEdit);
  if (!PinLengthOk(newPin)) return refuse("新密码长度应为6-10位!", kNewPinEdit);
  // A mismatch clears both new-PIN edits so that both are typed again, and the old PIN is kept.
  if (newPin != confirm) {
    SetItemText(kNewPinEdit, "");
    SetItemText(kConfirmEdit, "");
    return refuse("两次输入的新密码不一致,请重新输入!", kNewPinEdit);
  }
  if (!PinCharactersOk(newPin)) return refuse("密码只能是数字、英文大小字母，请重新输入!", kNewPinEdit);
  std::string library = PinLibraryFor(CurrentKeyType());
  // An empty library means the key type has no PIN library, and no key call is made.
  if (library.empty()) return refuse("请插入正确的UKey!", kNewPinEdit);

  // A key that cannot be opened makes the change below fail.
  key_.InitKey(library);
  key_.OpenKey();
  // The retry count starts at ULONG(-1), so RetriesLeft gives -1 unless the key layer sets it,
  // which leads to the contact message.
  ULONG retries = static_cast<ULONG>(-1);
  int rc = key_.ChangePin(oldPin, newPin, &retries);
  if (rc == 0) {
    ShowMessage("提示：用户密码修改成功!", true);
  } else if (RetriesLeft(retries) >= 0) {
    char text[160];
    // For example, retries 3 gives "还剩余3次尝试机会".
    std::snprintf(text, sizeof text, "修改密码失败，原因：原密码不正确，还剩余%d次尝试机会!",
                  RetriesLeft(retries));
    ShowMessage(text);
  } else {
    ShowMessage("修改密码失败，原因：原密码不正确，请联系客户服务中心!");
  }
  // All three edits are cleared after every attempt, successful or not.
  for (int edit : {kPinEdit, kNewPinEdit, kConfirmEdit}) SetItemText(edit, "");
  SetFocusItem(kPinEdit);
}
