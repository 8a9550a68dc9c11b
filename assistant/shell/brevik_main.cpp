// Brevik's entry: makes the window runtime (Qt, or headless when ORVA_UI is
// "headless"; ORVA_UI_TRANSCRIPT names a file that records what was shown)
// and runs the application.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assistant/core/startup_values.h"
#include "assistant/shell/assistant_app.h"
#include "platform/ui/qt/program_backend.h"
#include "platform/ui/runtime.h"

namespace {

constexpr const char* kUsage =
    "usage: Brevik [-start] [--help] [--version]\n"
    "The assistant: a window with a tray icon that shows the plugged key's certificate,\n"
    "checks and changes its PIN and runs the certificate services. One copy runs per user;\n"
    "starting it again brings the running window to the front.\n"
    "Arguments of the Windows form (-start, -embedding, /automation) are accepted;\n"
    "-embedding and /automation end at once.\n"
    "Environment: ORVA_UI=headless runs without a window system; QT_QPA_PLATFORM=offscreen\n"
    "draws without a display; ORVA_UI_SCRIPT=<file> runs a scripted session (see README).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("Brevik %s\n", kBuiltInVersion);
      return 0;
    }
    // Arguments of the Windows form have no effect (the updater passes
    // "-start"); an option of this system's own form that it does not know
    // is a mistake worth saying.
    if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "Brevik: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  std::unique_ptr<platform::ui::Backend> backend =
      platform::ui::qt::MakeProgramBackend("Brevik", argc, argv);
  if (!backend) return 1;
  platform::ui::Runtime runtime(std::move(backend), std::make_unique<platform::ui::RealClock>());
  CAssistantApp app;
  return app.Run(args);
}
