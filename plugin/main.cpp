// Solvane, the plug-in service: local HTTPS and HTTP listeners through which
// the authority's web pages reach the holder's key.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/sockets/sockets.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/qt/display_check.h"
#include "platform/ui/qt/program_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/script_runner.h"
#include "platform/ui/services.h"
#include "plugin/listeners.h"
#include "plugin/plugin_log.h"
#include "plugin/version.h"

namespace {

constexpr const char* kUsage =
    "usage: Solvane [--help] [--version]\n"
    "The plug-in service: answers the authority's web pages on 127.0.0.1, over HTTPS\n"
    "on port 51660 (else 51661, 51662) and over HTTP on port 51559 (else 51560,\n"
    "51561), until it is terminated. Its TLS files come from solvane-tls-files; a\n"
    "file named _Debug_ in the current folder turns its debug log on. The PIN\n"
    "prompt of SOF_LoginSign shows on the desktop; without a display it closes\n"
    "unanswered after 21 s. ORVA_UI_SCRIPT names a step file that answers it.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Solvane %s\n", kPluginVersion);
      return 0;
    }
    std::fprintf(stderr, "Solvane: unknown option %s\n%s", argv[i], kUsage);
    return 2;
  }
  platform::sockets::IgnoreBrokenPipes();

  // The user-interface thread: it owns the PIN prompt, which the listener
  // that needs it asks for and waits on. A service without a display keeps
  // serving; only its prompt goes unanswered.
  std::unique_ptr<platform::ui::Backend> backend;
  std::string why;
  if (platform::ui::qt::DisplayAvailable(why))
    backend = platform::ui::qt::MakeProgramBackend("Solvane", argc, argv);
  if (!backend) backend = std::make_unique<platform::ui::HeadlessBackend>();
  platform::ui::Runtime runtime(std::move(backend), std::make_unique<platform::ui::RealClock>());
  std::unique_ptr<platform::ui::ScriptRunner> script;
  if (const char* steps = std::getenv("ORVA_UI_SCRIPT"); steps && *steps) {
    script = std::make_unique<platform::ui::ScriptRunner>(
        [](int code) { if (code != 0) platform::ui::TerminateApplication(code); });
    if (!script->Start(steps)) return 2;
  }

  // The listeners start one second after the program, once the session that
  // started it has settled: first HTTP, then HTTPS.
  std::thread starter([] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    CPluginLog(kPluginLogDebug, "Start Timer");
    // Set once; the service runs until it is terminated.
    static std::atomic<bool> httpRunning{true};
    static std::atomic<bool> httpsRunning{true};
    std::thread(RunHttpListener, std::cref(httpRunning)).detach();
    std::thread(RunHttpsListener, std::cref(httpsRunning)).detach();
  });
  starter.detach();
  runtime.Loop().RunUntil([] { return false; });
  return 0;
}
