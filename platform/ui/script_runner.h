// Scripted runs: a program driven as a user would drive it, from a step
// file (ORVA_UI_SCRIPT). One step per line; words are separated by blanks,
// a word with blanks is written in double quotes; '#' starts a comment.
//
//   wait-window WINDOW [MS]          WINDOW (class or title) exists and is visible
//   wait-text WINDOW ID TEXT [MS]    control ID's text contains TEXT
//   wait-balloon TEXT [MS]           a tray balloon whose title or body contains TEXT
//   click WINDOW ID                  press a button (or any control) as the user does
//   type WINDOW ID TEXT              type TEXT into edit ID (replacing its text)
//   select WINDOW ID INDEX           choose item INDEX (from 0) of combo box ID,
//                                    or row INDEX of list view ID
//   answer-box ok|cancel|yes|no|N    answer the next message box with that button
//   screenshot FILE.png [WINDOW]     picture of the window (the first visible
//                                    top-level one by default) and FILE.png.txt,
//                                    its controls as text
//   sleep MS
//   exit [CODE]
//
// Waits time out after MS milliseconds (10000 by default). Every step and
// its outcome is printed on standard output; a step that fails prints what
// it saw and ends the program with code 3.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

struct ScriptStep {
  int line = 0;
  std::vector<std::string> words;
};

// Parses a step file's text; on an unknown step or a missing word, false
// with the reason in `error`.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

class ScriptRunner : public Window {
 public:
  // `exit` ends the program with a code (0 for a script that ran through).
  explicit ScriptRunner(std::function<void(int code)> exit);
  ~ScriptRunner() override { Destroy(); }

  // Reads and parses the file and starts running on the UI loop; false,
  // with the reason printed, when the file cannot be used.
  bool Start(const std::string& path);
  // The same with steps already parsed (tests).
  bool Start(std::vector<ScriptStep> steps);

 protected:
  void OnTimer(int id) override;

 private:
  // true when the step is done, false to be polled again; a failure calls
  // Fail and returns true.
  bool RunStep(const ScriptStep& step);
  Window* FindWindow(const std::string& name) const;
  // The step as printed, and a control's text as printed: a password
  // field's text never goes out as typed.
  std::string Shown(const ScriptStep& step) const;
  static std::string ShownText(const Window& window, int id);
  void Fail(const ScriptStep& step, const std::string& why, const Window* seen = nullptr);
  void Finish(int code);

  std::function<void(int)> exit_;
  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  int64_t stepStarted_ = -1;
  bool finished_ = false;
  bool inStep_ = false;
};

}  // namespace platform::ui
