/*
 * Each desktop service is passed to the backend of the runtime current at the moment of the call.
 * When no runtime exists, the service falls back to a fixed answer: false, an empty string, a
 * 1024×768 screen, the origin, or the default button of the message box kind. Before any backend
 * is consulted, message boxes and balloons are noted with the script hooks.
 */
#include "platform/ui/services.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ui/runtime.h"
#include "platform/ui/script_hooks.h"

namespace platform::ui {
namespace {
// Returns null when no runtime is current, so every service below tests the result before use.
Backend* CurrentBackend() {
  Runtime* rt = Runtime::Current();
  return rt ? &rt->GetBackend() : nullptr;
}
}  // namespace

int MessageBox(Window* owner, const std::string& text, const std::string& caption, unsigned type) {
  detail::NoteMessageBox(text, caption);
  int answer = 0;
  // An answer queued by the script wins, and the backend never shows the box. The answer is
  // printed and flushed at once.
  if (detail::TakeQueuedAnswer(answer)) {
    std::printf("message box \"%s\" (%s): answered %d by the script\n", text.c_str(),
                caption.c_str(), answer);
    std::fflush(stdout);
    return answer;
  }
  Backend* b = CurrentBackend();
  return b ? b->MessageBox(owner, text, caption, type) : DefaultMessageBoxResult(type);
}

bool SetClipboardText(const std::string& text) {
  Backend* b = CurrentBackend();
  return b && b->SetClipboardText(text);
}

std::string ClipboardText() {
  Backend* b = CurrentBackend();
  return b ? b->ClipboardText() : std::string();
}

bool OpenUrl(const std::string& url, bool maximised) {
  Backend* b = CurrentBackend();
  return b && b->OpenUrl(url, maximised);
}

bool TrayAdd(const TrayIconData& icon) {
  Backend* b = CurrentBackend();
  return b && b->TrayAdd(icon);
}

bool TraySetTip(Window* owner, int id, const std::string& tip) {
  Backend* b = CurrentBackend();
  return b && b->TraySetTip(owner, id, tip);
}

bool TrayBalloon(Window* owner, int id, const Balloon& balloon) {
  detail::NoteBalloon(balloon);
  Backend* b = CurrentBackend();
  return b && b->TrayBalloon(owner, id, balloon);
}

bool TrayDelete(Window* owner, int id) {
  Backend* b = CurrentBackend();
  return b && b->TrayDelete(owner, id);
}

Size ScreenSize() {
  Backend* b = CurrentBackend();
  return b ? b->ScreenSize() : Size{1024, 768};
}

Point CursorPos() {
  Backend* b = CurrentBackend();
  return b ? b->CursorPos() : Point{};
}

void TerminateApplication(int code) {
  if (Backend* b = CurrentBackend()) b->BeforeExit();
  // _Exit runs no destructors or atexit handlers, so BeforeExit is the backend's only step before
  // the process ends.
  std::_Exit(code);
}

}  // namespace platform::ui
