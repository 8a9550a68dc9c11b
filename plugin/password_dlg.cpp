/*
 * Builds the prompt's dialog from a fixed template, registers its key picture once, and runs it
 * modally. Edits to the PIN field are cut back to kPasswordMaxChars UTF-8 characters. Confirming
 * copies the PIN into the caller's slot and ends with kIdOk, while a one-second timer ends it with
 * kIdCancel once it passes 20 ticks. ShowPasswordPrompt runs all of this on the runtime's loop and
 * reports the result back.
 */
#include "plugin/password_dlg.h"

#include "platform/ui/control.h"
#include "platform/ui/drawing.h"
#include "platform/ui/runtime.h"

using namespace platform::ui;

namespace {

DialogTemplate PasswordTemplate() {
  DialogTemplate t;
  t.id = kPasswordTemplate;
  t.title = kPasswordTitle;
  t.size = {196, 92};
  t.style = kWindowCaption;
  t.controls = {
      {kPasswordPicture, ControlKind::Picture, "", {10, 10, 24, 24}, 0},
      {kPasswordEdit, ControlKind::Edit, "", {42, 14, 144, 14}, kStylePassword},
      {-1, ControlKind::Label, kPasswordHint, {42, 36, 144, 10}, 0},
      {kPasswordConfirm, ControlKind::Button, "确定", {42, 64, 60, 16}, 0},
      {kIdCancel, ControlKind::Button, "取消", {126, 64, 60, 16}, 0},
      {kIdOk, ControlKind::Button, "确定", {0, 0, 6, 6}, kStyleDefault | kStyleHidden},
  };
  return t;
}

// The key picture of the prompt.
void RegisterBitmap() {
  ImageStore& images = Runtime::Current()->Images();
  // The image is added to the store at most once, and later prompts reuse it.
  if (images.Has(kPasswordBitmap)) return;
  Drawing key(48, 48);
  key.FillRect(4, 14, 40, 20, Rgb(0x1E, 0x6F, 0xD0), 6);
  key.FillRect(34, 20, 8, 8, Rgb(0xF4, 0xF8, 0xFC), 2);
  key.Text(6, 16, 28, 16, "U盾", Rgb(255, 255, 255), 9, true);
  images.Add(kPasswordBitmap, key);
}

// The first `count` characters of UTF-8 text.
std::string FirstChars(const std::string& text, int count) {
  size_t i = 0;
  // Each step passes one lead byte and then any continuation bytes (10xxxxxx), so a cut never
  // splits a character; e.g. "密码12" with count 3 keeps 3+3+1 = 7 bytes.
  for (int n = 0; n < count && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

CPasswordDlg::CPasswordDlg(std::string& slot) : Window("CPasswordDlg"), slot_(slot) {}

int CPasswordDlg::Run(Window* parent) {
  RegisterBitmap();
  return DoModal(PasswordTemplate(), parent);
}

bool CPasswordDlg::OnInitDialog() {
  m_strPassWd.clear();
  ticks_ = 0;
  confirmed_ = false;
  SetItemImage(kPasswordPicture, kPasswordBitmap);
  CentreOnScreen();
  Show(ShowCommand::Show);
  SetTimer(kPasswordTimer, 1000);
  SetItemText(kPasswordEdit, m_strPassWd);
  SetFocusItem(kPasswordEdit);
  return false;
}

void CPasswordDlg::OnEditChange(int id) {
  if (id != kPasswordEdit) return;
  // The field takes at most 20 characters, like its data exchange limit.
  std::string text = ItemText(kPasswordEdit);
  std::string kept = FirstChars(text, kPasswordMaxChars);
  if (kept != text) SetItemText(kPasswordEdit, kept);
}

void CPasswordDlg::OnCommand(int id) {
  // Enter reaches the hidden default button (1); it confirms like 1004.
  if (id == kPasswordConfirm || id == kIdOk) {
    Confirm();
    return;
  }
  Window::OnCommand(id);
}

void CPasswordDlg::Confirm() {
  m_strPassWd = FirstChars(ItemText(kPasswordEdit), kPasswordMaxChars);
  slot_ = m_strPassWd;
  // The dialog's own copy is cleared once handed over, so the PIN remains only in the caller's
  // slot.
  m_strPassWd.clear();
  confirmed_ = true;
  KillTimer(kPasswordTimer);
  EndDialog(kIdOk);
}

void CPasswordDlg::OnTimer(int id) {
  if (id != kPasswordTimer) return;
  ++ticks_;
  // Ticks start at 0 and are counted before the test, so the 21st tick (about 21 s after opening)
  // is the first to close the prompt as cancelled.
  if (ticks_ > 20 && !confirmed_) {
    KillTimer(kPasswordTimer);
    EndDialog(kIdCancel);
  }
}

int ShowPasswordPrompt(std::string& slot) {
  Runtime* runtime = Runtime::Current();
  // With no runtime there is no loop to show the prompt on, so it counts as cancelled.
  if (!runtime) return kIdCancel;
  int result = kIdCancel;
  // The caller waits for Invoke to run this, so `result` and `slot` can be captured by reference
  // to carry the outcome back.
  runtime->Loop().Invoke([&] {
    CPasswordDlg dlg(slot);
    result = dlg.Run();
  });
  return result;
}
