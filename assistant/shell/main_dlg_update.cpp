// CMainDlg: the update check's thread. It reaches the window only through
// sent messages and tasks run on the window's own thread, as the other
// threads of the assistant do.
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/update/update_check.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"

using namespace mainids;

namespace {

class WindowUpdateHost : public UpdateHost {
 public:
  explicit WindowUpdateHost(CMainDlg& window) : window_(window) {}
  void SendStatus(const std::string& text) override {
    // The text lives until the message returns.
    window_.SendMessage(kMsgStatusText, reinterpret_cast<intptr_t>(text.c_str()));
  }
  void StopCheckTimer() override {
    window_.GetRuntime().Loop().Invoke([this] { window_.KillTimer(kTimerUpdateCheck); });
  }
  void ShowError(const std::string& text) override {
    window_.GetRuntime().Loop().Invoke(
        [this, text] { platform::ui::MessageBox(&window_, text, "证书服务助手"); });
  }
  // Read without a lock, as the window writes them on its own thread only.
  std::string CertificateOwner() override { return window_.GetKeyState().owner; }
  std::string CertificateSerial() override { return window_.GetKeyState().serialNumber; }

 private:
  CMainDlg& window_;
};

}  // namespace

bool CMainDlg::UpdateCheckRunning() const {
  return ::UpdateCheckRunning();
}

void CMainDlg::StartUpdateCheck() {
  // The thread is never joined: the assistant ends with its tray's exit
  // command, whatever its other threads do.
  system_.RunDetached([this] {
    WindowUpdateHost host(*this);
    RunUpdateCheck(host);
  });
}
