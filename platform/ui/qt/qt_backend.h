// The Qt 6 backend: real widgets that mirror the window model, the tray as
// QSystemTrayIcon, QMenu, QMessageBox, the clipboard and pictures of windows.
// With QT_QPA_PLATFORM=offscreen it runs without a display.
#pragma once

#include <memory>

#include "platform/ui/backend.h"

namespace platform::ui::qt {

// Makes the QApplication (kept by the backend) and the backend.
std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv);

}  // namespace platform::ui::qt
