// Brevik's entry: makes the window runtime (Qt, or headless when ORVA_UI is
// "headless"; ORVA_UI_TRANSCRIPT names a file that records what was shown)
// and runs the application.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assistant/shell/assistant_app.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/runtime.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* ui = std::getenv("ORVA_UI");
  std::unique_ptr<platform::ui::Backend> backend;
  auto isSet = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  bool headless = ui && std::string(ui) == "headless";
  // Without a display Qt would abort with a plugin message; say what is missing.
  if (!headless && !isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "Brevik: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                 "not set).\nStart it in a desktop session, or set QT_QPA_PLATFORM=offscreen "
                 "(or ORVA_UI=headless) to run it without one.\n");
    return 1;
  }
  if (headless)
    backend = std::make_unique<platform::ui::HeadlessBackend>();
  else
    backend = platform::ui::qt::MakeQtBackend(argc, argv);
  // Scripted runs and end-to-end tests read what the assistant showed.
  if (const char* transcript = std::getenv("ORVA_UI_TRANSCRIPT"); transcript && *transcript)
    backend->SetTranscriptFile(transcript);
  platform::ui::Runtime runtime(std::move(backend), std::make_unique<platform::ui::RealClock>());
  CAssistantApp app;
  return app.Run(args);
}
