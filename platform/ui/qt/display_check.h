// Whether Qt will find a display to open: asked before Qt is started,
// since Qt aborts the process when its platform cannot be opened.
#pragma once

#include <string>

namespace platform::ui::qt {

// True when a window can be shown: QT_QPA_PLATFORM names a platform that
// needs no display server (offscreen, minimal, vnc, ...), or the Wayland
// socket or the X server that the environment names accepts a connection.
// Otherwise false, with the reason in `why`.
bool DisplayAvailable(std::string& why);

}  // namespace platform::ui::qt
