// What a backend does for the window model: shows the windows, runs the
// services (message boxes, menus, tray icon, clipboard, web addresses) and
// waits for events. The headless backend records and answers them through a
// scripted user; the Qt backend turns them into real widgets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/event_loop.h"
#include "platform/ui/types.h"

namespace platform::ui {

class Window;

struct MenuItem {
  int command = 0;  // 0 with `separator`
  std::string text;
  bool separator = false;
  bool grayed = false;
  bool isDefault = false;
  int image = 0;
};

struct Menu {
  std::vector<MenuItem> items;
  const MenuItem* Find(int command) const;
};

struct TrayIconData {
  Window* owner = nullptr;
  int id = 0;
  int icon = 0;             // image number
  int callbackMessage = 0;  // posted to the owner: wParam the id, lParam the mouse message
  std::string tip;
};

struct Balloon {
  std::string title;
  std::string body;
  int timeout = 0;
  bool information = true;
};

class Backend : public Pump {
 public:
  ~Backend() override;
  virtual const char* Name() const = 0;

  // Appends a line for every event a person would have seen (windows shown,
  // message boxes, balloons, the tray icon, opened addresses) to this file
  // as it happens, so that a run that ends abruptly leaves its record.
  bool SetTranscriptFile(const std::string& path);

  // Windows. `controlId` 0 means the window itself (title, position, style).
  virtual void WindowCreated(Window& window) = 0;
  virtual void WindowDestroyed(Window& window) = 0;
  virtual void WindowChanged(Window& window, int controlId) = 0;
  virtual void WindowShown(Window& window) = 0;  // visibility or minimised state changed
  virtual void SetForeground(Window& window) = 0;
  // Paints the window now, without waiting for the loop (a progress pop-up
  // shown before a blocking step).
  virtual void PaintNow(Window& window) { (void)window; }
  // A modal dialog's loop starts (after the window was created and shown).
  virtual void ModalStarted(Window& window) { (void)window; }
  // The left button went down on a free point: move the window with the mouse.
  virtual void BeginCaptionDrag(Window& window) { (void)window; }

  // Pixels of one horizontal and one vertical base unit times four and eight:
  // dialog units convert as x * width / 4, y * height / 8.
  virtual Size DialogBaseUnits(const std::string& family, int points) = 0;
  virtual Size ScreenSize() = 0;
  virtual Point CursorPos() = 0;

  // Services.
  virtual int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                         unsigned type) = 0;
  // Shows a pop-up menu; the chosen command, 0 when none was chosen.
  virtual int TrackPopupMenu(const Menu& menu, Point screen, Window* owner) = 0;
  virtual bool TrayAdd(const TrayIconData& icon) = 0;
  virtual bool TraySetTip(Window* owner, int id, const std::string& tip) = 0;
  virtual bool TrayBalloon(Window* owner, int id, const Balloon& balloon) = 0;
  virtual bool TrayDelete(Window* owner, int id) = 0;
  virtual bool SetClipboardText(const std::string& text) = 0;
  virtual std::string ClipboardText() = 0;
  virtual bool OpenUrl(const std::string& url, bool maximised) = 0;
  virtual bool Screenshot(Window& window, const std::string& pngPath) {
    (void)window;
    (void)pngPath;
    return false;
  }
  // The process ends right after this returns.
  virtual void BeforeExit() {}

 protected:
  void WriteTranscript(const std::string& line);

 private:
  std::FILE* transcript_ = nullptr;
};

}  // namespace platform::ui
