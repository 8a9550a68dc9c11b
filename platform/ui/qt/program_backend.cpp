#include "platform/ui/qt/program_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/headless_backend.h"
#include "platform/ui/qt/display_check.h"
#include "platform/ui/qt/qt_backend.h"

namespace platform::ui::qt {

std::unique_ptr<Backend> MakeProgramBackend(const char* program, int& argc, char** argv) {
  const char* ui = std::getenv("ORVA_UI");
  bool headless = ui && std::string(ui) == "headless";
  std::unique_ptr<Backend> backend;
  if (headless) {
    backend = std::make_unique<HeadlessBackend>();
  } else {
    // Qt aborts the process when its platform cannot be opened: say what
    // is missing instead.
    std::string why;
    if (!DisplayAvailable(why)) {
      std::fprintf(stderr,
                   "%s: %s.\nStart it in a desktop session, or set QT_QPA_PLATFORM=offscreen "
                   "(or ORVA_UI=headless) to run it without one.\n",
                   program, why.c_str());
      return nullptr;
    }
    backend = MakeQtBackend(argc, argv);
  }
  // Scripted runs and end-to-end tests read what the program showed.
  if (const char* transcript = std::getenv("ORVA_UI_TRANSCRIPT"); transcript && *transcript)
    backend->SetTranscriptFile(transcript);
  return backend;
}

}  // namespace platform::ui::qt
