// Hestor, the updater: lays the files the assistant downloaded over the
// install folder, clears the update mark, removes the download folder and
// starts the assistant again, showing its progress in a small window.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/qt/program_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/script_runner.h"
#include "platform/ui/services.h"
#include "updater/progress_dlg.h"

namespace {

constexpr const char* kUsage =
    "usage: Hestor [--help] [--version]\n"
    "The updater: copies the files waiting in the install folder's temp folder over the\n"
    "installed ones when config\\config.ini says an update waits ([version] flag=1), clears\n"
    "the mark, deletes the temp folder and starts Brevik with -start. Arguments of the\n"
    "Windows form (-start) are accepted and change nothing.\n"
    "Environment: ORVA_UI=headless runs without a window system; QT_QPA_PLATFORM=offscreen\n"
    "draws without a display; ORVA_INSTALL_DIR names the install folder; ORVA_UI_SCRIPT runs\n"
    "a scripted session beside the work; ORVA_HESTOR_PAUSE_MS sets the pause between two\n"
    "files (100 ms).\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("Hestorin 1.0");
      return 0;
    }
    if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "Hestor: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  std::unique_ptr<platform::ui::Backend> backend =
      platform::ui::qt::MakeProgramBackend("Hestor", argc, argv);
  if (!backend) return 1;
  platform::ui::Runtime runtime(std::move(backend), std::make_unique<platform::ui::RealClock>());
  RegisterHestorImages();
  // A scripted run watches the window (the demo's screenshot mid-copy).
  std::unique_ptr<platform::ui::ScriptRunner> script;
  if (const char* steps = std::getenv("ORVA_UI_SCRIPT"); steps && *steps) {
    script = std::make_unique<platform::ui::ScriptRunner>(
        [](int code) { if (code != 0) platform::ui::TerminateApplication(code); });
    if (!script->Start(steps)) return 2;
    // The steps are this program's: the assistant it starts at the end
    // runs without them.
    platform::process::UnsetEnvironment("ORVA_UI_SCRIPT");
  }
  CProgressDlg dlg(platform::paths::InstallDir());
  return dlg.Run();
}
