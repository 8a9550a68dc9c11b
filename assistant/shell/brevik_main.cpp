// Brevik's entry: makes the window runtime (Qt, or headless when ORVA_UI is
// "headless"; ORVA_UI_TRANSCRIPT names a file that records what was shown)
// and runs the application.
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
  if (ui && std::string(ui) == "headless")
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
