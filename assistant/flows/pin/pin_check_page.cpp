/*
 * Checks one PIN against the plugged key. It checks the length, then finds a library for the key
 * type, then calls VerifyPin and reports success, the tries left or the contact message.
 */
#include "assistant/flows/pin/pin_check_page.h"

#include <cstdio>

#include "assistant/flows/pin/pin_page_ids.h"
#include "assistant/flows/pin/pin_rules.h"
#include "assistant/flows/pin/pin_templates.h"
#include "assistant/keys/key_type.h"

using namespace pinids;
using platform::ui::Rgb;

CPinCheckPage::CPinCheckPage(FlowHost& host)
    : CPinPageBase("CPinCheckPage", kTemplatePinCheck, host) {}

platform::ui::DialogTemplate CPinCheckPage::PageTemplate() const {
  return PinCheckTemplate();
}

bool CPinCheckPage::OnInitDialog() {
  SetItemImage(kMaskCheck, kImgMasked);
  SetItemColour(kTip, Rgb(0x66, 0x66, 0x66));
  Reset();
  return true;
}

void CPinCheckPage::Reset() {
  ShowMessage(" ");
  SetItemText(kPinEdit, "");
  SetFocusItem(kPinEdit);
}

void CPinCheckPage::OnCommand(int id) {
  if (HandleNavigation(id)) return;
  // The two ids differ, so only one of these calls runs for any command.
  if (id == kOk) CheckUserPin();
  if (id == kMaskCheck) ToggleMask(kMaskCheck, kPinEdit);
}

void CPinCheckPage::CheckUserPin() {
  const std::string pin = ItemText(kPinEdit);
  auto refuse = [&](const char* text) {
    ShowMessage(text);
    SetFocusItem(kPinEdit);
  };
  if (pin.empty()) return refuse("请输入您的Ukey密码!");
  if (!PinLengthOk(pin)) return refuse("Ukey密码密码长度应为6-10位!");
  std::string library = PinLibraryFor(CurrentKeyType());
  if (library.empty()) return refuse("请插入正确的UKey!");

  key_.InitKey(library);
  key_.OpenKey();
  // The same -1 start as the change page: an unset count gives the contact message.
  ULONG retries = static_cast<ULONG>(-1);
  int rc = key_.VerifyPin(pin, &retries);
  if (rc == 0) {
    ShowMessage("提示：您输入的密码正确!", true);
  } else if (RetriesLeft(retries) >= 0) {
    char text[160];
    std::snprintf(text, sizeof text, "验证密码失败，原因：密码不正确，还剩余%d次尝试机会!",
                  RetriesLeft(retries));
    ShowMessage(text);
  } else {
    ShowMessage("验证密码失败，原因：密码不正确，请联系客户服务中心!");
  }
  // Unlike the change page, the PIN edit keeps its text after the attempt.
  SetFocusItem(kPinEdit);
}
