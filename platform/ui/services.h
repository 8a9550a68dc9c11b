// The desktop services the suite calls, through the current runtime's
// backend: message boxes, the clipboard, opening a web address, the tray
// icon and ending the program.
#pragma once

#include <string>

#include "platform/ui/backend.h"
#include "platform/ui/types.h"

namespace platform::ui {

class Window;

// A modal message box; returns the id of the button that closed it.
int MessageBox(Window* owner, const std::string& text, const std::string& caption,
               unsigned type = kMbOk);

bool SetClipboardText(const std::string& text);
std::string ClipboardText();

// Opens a web address with the default browser.
bool OpenUrl(const std::string& url, bool maximised = false);

bool TrayAdd(const TrayIconData& icon);
bool TraySetTip(Window* owner, int id, const std::string& tip);
bool TrayBalloon(Window* owner, int id, const Balloon& balloon);
bool TrayDelete(Window* owner, int id);

Size ScreenSize();
Point CursorPos();

// Ends the process at once with `code`, without unwinding: what an exit
// command of the tray menu does.
[[noreturn]] void TerminateApplication(int code);

}  // namespace platform::ui
