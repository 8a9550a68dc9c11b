// The window backend a program starts with: the headless one when
// ORVA_UI=headless, Qt otherwise when a display can be opened, with the
// transcript file of ORVA_UI_TRANSCRIPT attached.
#pragma once

#include <memory>

#include "platform/ui/backend.h"

namespace platform::ui::qt {

// Null when no display can be opened: the reason and what to do about it
// are then printed on standard error with the program's name.
std::unique_ptr<Backend> MakeProgramBackend(const char* program, int& argc, char** argv);

}  // namespace platform::ui::qt
