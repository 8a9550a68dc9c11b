// The backend without a screen, for tests and scripted runs. It keeps the
// windows only as the model has them, records what a person would have seen
// (message boxes, balloons, the tray icon, opened addresses, the clipboard)
// and lets a scripted user answer: message box results, menu choices, and
// actions on dialogs when they open (typing into edits, clicking buttons).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/backend.h"

namespace platform::ui {

class ScriptedUser {
 public:
  // Answers for the next message boxes, in order; without one a box is
  // confirmed with its first button.
  void AnswerMessageBox(int result) { boxAnswers_.push_back(result); }
  // Choices for the next pop-up menus, in order; without one nothing is chosen.
  void ChooseMenuCommand(int command) { menuChoices_.push_back(command); }
  // What to do when a dialog of this class opens modally (each action is
  // used once, in order). On the virtual clock a modal dialog still open
  // after its actions is cancelled, so that a test never hangs on it.
  void OnDialog(const std::string& className, std::function<void(class Window&)> action) {
    dialogActions_[className].push_back(std::move(action));
  }
  void MoveCursor(Point screen) { cursor_ = screen; }

  // Acting on a window, as a person would through the screen.
  static void Type(Window& window, int id, const std::string& text);
  // Posts the button's command when it is visible and enabled; false otherwise.
  static bool Click(Window& window, int id);
  static void PressKey(Window& window, int key);
  // Chooses item `index` of a visible, enabled combo box, or selects row
  // `index` of a list view; false otherwise.
  static bool Choose(Window& window, int id, int index);
  // Double-clicks row `row` of a visible, enabled list view; false otherwise.
  static bool DoubleClickRow(Window& window, int id, int row);

 private:
  friend class HeadlessBackend;
  std::deque<int> boxAnswers_;
  std::deque<int> menuChoices_;
  std::map<std::string, std::deque<std::function<void(Window&)>>> dialogActions_;
  Point cursor_{-1, -1};
};

struct MessageBoxRecord {
  std::string owner;  // class name of the owner window, empty for none
  std::string text;
  std::string caption;
  unsigned type = 0;
  int result = 0;
};

struct BalloonRecord {
  int id = 0;
  Balloon balloon;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  ScriptedUser& User() { return user_; }
  // Adds a line of the program's own to the record (tests use it to put
  // their fakes' calls in the same order).
  void Note(const std::string& line);

  const std::vector<std::string>& Events() const { return events_; }
  const std::vector<MessageBoxRecord>& MessageBoxes() const { return boxes_; }
  const std::vector<BalloonRecord>& Balloons() const { return balloons_; }
  const std::vector<std::string>& OpenedUrls() const { return urls_; }
  bool HasTrayIcon(int id) const { return tray_.count(id) != 0; }
  std::string TrayTip(int id) const;
  void SetScreenSize(Size size) { screen_ = size; }
  // Base units as a system with larger fonts would give (0 x 0: by the font).
  void SetDialogBaseUnits(Size units) { baseUnits_ = units; }

  // Backend
  const char* Name() const override { return "headless"; }
  void Wake() override;
  void Wait(int64_t timeoutMs) override;
  void WindowCreated(Window& window) override;
  void WindowDestroyed(Window& window) override;
  void WindowChanged(Window& window, int controlId) override;
  void WindowShown(Window& window) override;
  void SetForeground(Window& window) override;
  void ModalStarted(Window& window) override;
  void BeginCaptionDrag(Window& window) override;
  Size DialogBaseUnits(const std::string& family, int points) override;
  Size ScreenSize() override { return screen_; }
  Point CursorPos() override { return user_.cursor_; }
  int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                 unsigned type) override;
  int TrackPopupMenu(const Menu& menu, Point screen, Window* owner) override;
  bool TrayAdd(const TrayIconData& icon) override;
  bool TraySetTip(Window* owner, int id, const std::string& tip) override;
  bool TrayBalloon(Window* owner, int id, const Balloon& balloon) override;
  bool TrayDelete(Window* owner, int id) override;
  bool SetClipboardText(const std::string& text) override;
  std::string ClipboardText() override { return clipboard_; }
  bool OpenUrl(const std::string& url, bool maximised) override;
  void BeforeExit() override;

 private:
  void Record(const std::string& line);

  ScriptedUser user_;
  std::mutex wakeMutex_;
  std::condition_variable wakeCv_;
  bool woken_ = false;
  std::vector<std::string> events_;
  std::vector<MessageBoxRecord> boxes_;
  std::vector<BalloonRecord> balloons_;
  std::vector<std::string> urls_;
  std::map<int, TrayIconData> tray_;
  // The file each picture control shows, as recorded last.
  std::map<std::pair<const Window*, int>, std::string> pictureFiles_;
  std::string clipboard_;
  Size screen_{1366, 768};
  Size baseUnits_{0, 0};
};

}  // namespace platform::ui
