// CPasswordDlg: the PIN prompt of SOF_LoginSign. A modal dialog that closes
// by itself after 21 ticks of its one-second timer; the confirm button (and
// Enter in the PIN field) hands the typed PIN over through PasswordSlot.
#pragma once

#include <string>

#include "platform/ui/window.h"

inline constexpr int kPasswordTemplate = 132;
inline constexpr int kPasswordEdit = 1003;
inline constexpr int kPasswordConfirm = 1004;
inline constexpr int kPasswordPicture = 1005;
inline constexpr int kPasswordBitmap = 135;
inline constexpr int kPasswordTimer = 100;
inline constexpr int kPasswordMaxChars = 20;
inline constexpr const char* kPasswordTitle = "请输入U盾密码";
inline constexpr const char* kPasswordHint = "提示：请输入6-20位U盾密码！";

class CPasswordDlg : public platform::ui::Window {
 public:
  // `slot` receives the PIN on confirmation.
  explicit CPasswordDlg(std::string& slot);
  ~CPasswordDlg() override { Destroy(); }

  // Runs the prompt modally: kIdOk when confirmed, kIdCancel otherwise.
  int Run(platform::ui::Window* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnTimer(int id) override;
  void OnEditChange(int id) override;

 private:
  void Confirm();

  std::string& slot_;
  std::string m_strPassWd;
  int ticks_ = 0;
  bool confirmed_ = false;
};

// Shows the prompt on the process's user-interface thread and waits for it
// (the caller's thread blocks meanwhile). kIdCancel when the process has no
// user interface.
int ShowPasswordPrompt(std::string& slot);
