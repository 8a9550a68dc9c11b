// Scripted runs of Brevik. ORVA_UI_SCRIPT=<file> runs a step file (see
// platform/ui/script_runner.h) as a user would; the run ends the assistant
// with the script's code. Without a script, two simpler variables serve the
// start-up benchmark: the driver waits for the main window to be shown and then
//   ORVA_UI_SNAPSHOT=<file.png>   saves a picture of it (after
//                                 ORVA_UI_SNAPSHOT_DELAY_MS, default 800) and
//                                 its controls as text to <file.png>.txt;
//   ORVA_UI_EXIT_WHEN_SHOWN=1     does nothing more;
// and in both cases ends the assistant through its exit command. Without
// these variables it does nothing.
#pragma once

#include <cstdint>
#include <string>

#include <memory>

#include "platform/ui/script_runner.h"
#include "platform/ui/window.h"

class CAutomationDriver : public platform::ui::Window {
 public:
  CAutomationDriver() : Window("CAutomationDriver") {}
  ~CAutomationDriver() override { Destroy(); }
  // Reads the variables; true when a scripted run was asked for.
  bool Arm();

 protected:
  void OnTimer(int id) override;

 private:
  std::unique_ptr<platform::ui::ScriptRunner> script_;
  std::string snapshot_;
  bool exitWhenShown_ = false;
  int64_t delayMs_ = 800;
  int64_t armedAt_ = 0;
};
