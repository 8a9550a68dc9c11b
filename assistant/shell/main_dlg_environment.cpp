// CMainDlg: the environment page's face of the window, and the silent check
// and repair of timer 3001.
#include <exception>
#include <filesystem>
#include <functional>
#include <ios>
#include <new>

#include "assistant/core/diag_log.h"
#include "assistant/core/startup_values.h"
#include "assistant/environment/env_check_page.h"
#include "assistant/shell/main_dlg.h"

namespace {

// Programs through the window's system (so tests record them), the pop-up
// and message boxes through the window, the end through its exit handler.
class WindowEnvironmentHost : public EnvironmentHost {
 public:
  // The end callback is stored and decides what EndProcess does; the host keeps references to the
  // window and the system, so both must outlive it.
  WindowEnvironmentHost(CMainDlg& window, ShellSystem& system, std::function<void(int)> end)
      : window_(window), system_(system), end_(std::move(end)) {}
  bool IsProcessRunning(const std::string& exeName) override {
    return system_.IsProcessRunning(exeName);
  }
  bool StartHidden(const std::string& commandLine) override {
    return system_.StartHidden(commandLine);
  }
  void ShowProgress(const std::string& text) override { window_.ShowProgress(text); }
  void CloseProgress() override { window_.CloseProgress(); }
  // Every box is shown with type 0, and its result is returned as the window gives it.
  int MessageBox(const std::string& text, const std::string& caption) override {
    return window_.MessageBox(text, caption, 0);
  }
  void EndProcess(int code) override { end_(code); }

 private:
  CMainDlg& window_;
  ShellSystem& system_;
  std::function<void(int)> end_;
};

}  // namespace

EnvironmentHost& CMainDlg::EnvironmentFace() {
  // The host is built on first use and kept, so every call returns the same one. The end callback
  // reads exitHandler_ when it runs, not when the host is built, so a handler set later still
  // takes effect.
  if (!environmentFace_)
    environmentFace_ = std::make_unique<WindowEnvironmentHost>(*this, system_, [this](int code) {
      if (exitHandler_)
        exitHandler_(code);
      else
        EnvironmentHost::Machine().EndProcess(code);
    });
  return *environmentFace_;
}

void CMainDlg::RunStartupEnvironmentCheck() {
  auto* page = dynamic_cast<CEnvCheckPage*>(Page("CEnvCheckPage"));
  if (!page) return;
  int code = 0;
  // Failures become codes: allocation gives -8011, stream or filesystem errors give -8012, and
  // anything else gives -8013. The catch-all stays last so that it cannot take the typed cases.
  try {
    page->RunAutomaticRepair();
  } catch (const std::bad_alloc&) {
    code = -8011;
  } catch (const std::ios_base::failure&) {
    code = -8012;
  } catch (const std::filesystem::filesystem_error&) {
    code = -8012;
  } catch (...) {
    code = -8013;
  }
  // A repair that throws nothing stays silent; only a failure is logged and shown with its code.
  if (code == 0) return;
  LogError("automatic environment repair", code);
  MessageBox("文件修复失败！错误码：" + std::to_string(code), kMainWindowTitle, 0);
}
