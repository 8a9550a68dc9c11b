// key-containers [KEYTYPE]: the certificate container list (dialog 533) as
// the environment check page opens it, for the key of that type taken as
// plugged in (none: no key). Runs on the Qt backend, or headless with
// ORVA_UI=headless; ORVA_UI_SCRIPT=<file> drives it as a scripted run (see
// platform/ui/script_runner.h) and ends it with the script's code.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "assistant/keys/container_list_dlg.h"
#include "assistant/keys/key_type.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/qt/display_check.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/script_runner.h"
#include "platform/ui/services.h"

namespace {

constexpr const char* kUsage =
    "usage: key-containers [KEYTYPE]\n"
    "Shows the certificate container list of the plugged key of KEYTYPE (2603 lists the\n"
    "HaiTai key's containers; any other type, or none, shows that no medium was found).\n"
    "ORVA_UI=headless runs without a window system; ORVA_UI_SCRIPT=<file> runs a script.\n";

}  // namespace

int main(int argc, char** argv) {
  int type = 0;
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 2) {
    std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    char* end = nullptr;
    type = static_cast<int>(std::strtol(arg.c_str(), &end, 10));
    if (!end || *end || !KeyTypeByCode(type)) {
      std::fprintf(stderr, "key-containers: unknown key type %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  const char* ui = std::getenv("ORVA_UI");
  bool headless = ui && std::string(ui) == "headless";
  std::string why;
  if (!headless && !platform::ui::qt::DisplayAvailable(why)) {
    std::fprintf(stderr, "key-containers: %s; set QT_QPA_PLATFORM=offscreen or ORVA_UI=headless\n",
                 why.c_str());
    return 1;
  }
  std::unique_ptr<platform::ui::Backend> backend;
  if (headless)
    backend = std::make_unique<platform::ui::HeadlessBackend>();
  else
    backend = platform::ui::qt::MakeQtBackend(argc, argv);
  if (const char* transcript = std::getenv("ORVA_UI_TRANSCRIPT"); transcript && *transcript)
    backend->SetTranscriptFile(transcript);
  platform::ui::Runtime runtime(std::move(backend), std::make_unique<platform::ui::RealClock>());
  // The key of that type has arrived, as the main window selects it.
  if (type) SelectKeyType(type, 1);
  std::unique_ptr<platform::ui::ScriptRunner> script;
  if (const char* steps = std::getenv("ORVA_UI_SCRIPT"); steps && *steps) {
    script = std::make_unique<platform::ui::ScriptRunner>(
        [](int code) { platform::ui::TerminateApplication(code); });
    if (!script->Start(steps)) return 2;
  }
  CContainerListDlg dialog;
  dialog.DoModal();
  return 0;
}
