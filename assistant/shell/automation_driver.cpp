/*
 * Serves scripted and snapshot runs. Arm either starts a script runner that ends through EndRun,
 * or creates a popup window whose 5 ms timer polls until the main window is visible. The timer
 * then paints that window, optionally saves a picture and a text dump of its controls, and posts
 * the exit command.
 */
#include "assistant/shell/automation_driver.h"

#include <cstdio>
#include <cstdlib>

#include "assistant/shell/main_dlg_ids.h"
#include "assistant/core/startup_values.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"
#include "platform/ui/window_dump.h"

namespace {
constexpr int kPollTimer = 1;
}  // namespace

namespace {

// Ends the assistant as its tray's exit command does, or with the failing
// script's code.
void EndRun(int code) {
  platform::ui::Runtime* rt = platform::ui::Runtime::Current();
  platform::ui::Window* main = rt ? rt->FindTopLevel(kMainWindowTitle) : nullptr;
  // A successful end goes through the same exit command as the tray. Otherwise the tray icon is
  // removed here before the process is terminated with the code.
  if (code == 0 && main) {
    main->PostMessage(platform::ui::kMsgCommand, mainids::kCmdExit, 0);
    return;
  }
  if (main) platform::ui::TrayDelete(main, mainids::kTrayId);
  platform::ui::TerminateApplication(code);
}

}  // namespace

bool CAutomationDriver::Arm() {
  const char* script = std::getenv("ORVA_UI_SCRIPT");
  if (script && *script) {
    script_ = std::make_unique<platform::ui::ScriptRunner>(EndRun);
    if (!script_->Start(script)) EndRun(2);
    return true;
  }
  const char* snapshot = std::getenv("ORVA_UI_SNAPSHOT");
  const char* exitWhenShown = std::getenv("ORVA_UI_EXIT_WHEN_SHOWN");
  const char* delay = std::getenv("ORVA_UI_SNAPSHOT_DELAY_MS");
  if (snapshot && *snapshot) snapshot_ = snapshot;
  exitWhenShown_ = exitWhenShown && std::string(exitWhenShown) == "1";
  if (snapshot_.empty() && !exitWhenShown_) return false;
  // atoll gives 0 for a value that is not a number, which means no delay.
  if (delay && *delay) delayMs_ = std::atoll(delay);
  platform::ui::DialogTemplate t;
  t.style = platform::ui::kWindowPopup;
  // This popup window exists only to receive the polling timer.
  if (!Create(t, nullptr)) return false;
  armedAt_ = GetRuntime().Clock().NowMs();
  SetTimer(kPollTimer, 5);
  return true;
}

void CAutomationDriver::OnTimer(int id) {
  if (id != kPollTimer) return;
  platform::ui::Runtime& rt = GetRuntime();
  platform::ui::Window* main = rt.FindTopLevel(kMainWindowTitle);
  if (!main || !main->IsVisible()) return;
  // The delay counts from Arm and applies only with a snapshot. With delay 800 armed at 1000 ms,
  // ticks before 1800 return; exit-when-shown alone stops at the first visible tick.
  if (!snapshot_.empty() && rt.Clock().NowMs() - armedAt_ < delayMs_) return;
  KillTimer(kPollTimer);
  rt.GetBackend().PaintNow(*main);
  if (!snapshot_.empty()) {
    if (!rt.GetBackend().Screenshot(*main, snapshot_))
      std::fprintf(stderr, "Brevik: no picture of the window with the %s backend\n",
                   rt.GetBackend().Name());
    // The text dump is written even when the picture could not be taken.
    if (std::FILE* f = std::fopen((snapshot_ + ".txt").c_str(), "w")) {
      std::string dump = platform::ui::DumpWindow(*main);
      std::fwrite(dump.data(), 1, dump.size(), f);
      std::fclose(f);
    }
  }
  main->PostMessage(platform::ui::kMsgCommand, mainids::kCmdExit, 0);
}
