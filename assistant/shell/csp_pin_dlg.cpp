/*
 * Builds the PIN dialog from a template made in code and fills its prompt with the provider's
 * name. The dialog keeps the edit's text when OK is pressed. CspPinPrompt returns a PIN already
 * kept for the provider, or asks through the dialog and keeps a non-empty answer.
 */
#include "assistant/shell/csp_pin_dlg.h"

#include "platform/ui/types.h"

namespace {

platform::ui::DialogTemplate PinTemplate() {
  using platform::ui::ControlKind;
  platform::ui::DialogTemplate t;
  t.id = 0;
  t.title = "请输入UKey口令";
  t.size = {200, 78};
  t.style = platform::ui::kWindowCaption;
  t.controls = {
      {CCspPinDlg::kPrompt, ControlKind::Label, "", {10, 8, 180, 16}, 0},
      {CCspPinDlg::kPinEdit, ControlKind::Edit, "", {10, 28, 180, 14}, platform::ui::kStylePassword},
      {platform::ui::kIdOk, ControlKind::Button, "确定", {86, 54, 50, 16},
       platform::ui::kStyleDefault},
      {platform::ui::kIdCancel, ControlKind::Button, "取消", {140, 54, 50, 16}, 0},
  };
  return t;
}

}  // namespace

int CCspPinDlg::Run(platform::ui::Window* owner) {
  return DoModal(PinTemplate(), owner);
}

bool CCspPinDlg::OnInitDialog() {
  SetItemText(kPrompt, "请输入UKey的用户口令（" + provider_ + "）：");
  CentreOnScreen();
  return true;
}

void CCspPinDlg::OnCommand(int id) {
  // The PIN is read only on OK, so Cancel leaves pin_ empty.
  if (id == platform::ui::kIdOk) pin_ = ItemText(kPinEdit);
  Window::OnCommand(id);
}

bool CspPinPrompt::Ask(const std::string& provider, std::string& pin) {
  auto kept = kept_.find(provider);
  if (kept != kept_.end()) {
    pin = kept->second;
    return true;
  }
  CCspPinDlg dialog(provider);
  // Cancel or an empty PIN returns false and keeps nothing, so the next Ask for that provider
  // shows the dialog again.
  if (dialog.Run(&owner_) != platform::ui::kIdOk || dialog.Pin().empty()) return false;
  pin = dialog.Pin();
  kept_[provider] = pin;
  return true;
}
