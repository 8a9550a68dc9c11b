// key-containers [KEYTYPE]: the certificate container list (dialog 533) as
// the environment check page opens it, for the key of that type taken as
// plugged in (none: no key). Runs on the Qt backend, or headless with
// ORVA_UI=headless; ORVA_UI_SCRIPT=<file> drives it as a scripted run (see
// platform/ui/script_runner.h) and ends it with the script's code.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "assistant/core/startup_values.h"
#include "assistant/keys/container_list_dlg.h"
#include "assistant/keys/key_type.h"
#include "platform/ui/qt/program_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/script_runner.h"
#include "platform/ui/services.h"

namespace {

constexpr const char* kUsage =
    "usage: key-containers [KEYTYPE]\n"
    "Shows the certificate container list of the plugged key of KEYTYPE (2603 lists the\n"
    "HaiTai key's containers; any other type, or none, shows that no medium was found).\n"
    "ORVA_UI=headless runs without a window system; ORVA_UI_SCRIPT=<file> runs a script.\n"
    "  --help (-h), --version\n";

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
    if (arg == "--version") {
      std::printf("key-containers %s\n", kBuiltInVersion);
      return 0;
    }
    if (arg.rfind("-", 0) == 0) {
      std::fprintf(stderr, "key-containers: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
    char* end = nullptr;
    type = static_cast<int>(std::strtol(arg.c_str(), &end, 10));
    if (!end || *end || !KeyTypeByCode(type)) {
      std::fprintf(stderr, "key-containers: unknown key type %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  std::unique_ptr<platform::ui::Backend> backend =
      platform::ui::qt::MakeProgramBackend("key-containers", argc, argv);
  if (!backend) return 1;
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
