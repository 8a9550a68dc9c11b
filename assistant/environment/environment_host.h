// What the environment check and repair use of the machine and of the main
// window: facts and processes, the network state, the waiting pop-up, message
// boxes, the updater and the end of the process. The machine's own by
// default; the main window supplies its pop-up and boxes, tests a recorder.
#pragma once

#include <string>

#include "assistant/environment/environment_facts.h"
#include "platform/net/connected_state.h"

class EnvironmentHost {
 public:
  virtual ~EnvironmentHost() = default;

  virtual EnvironmentFacts Facts() { return MachineFacts(); }
  // Writes the machine's facts into the registry where they are missing.
  virtual void FillSystemFacts();
  virtual platform::net::ConnectedState ConnectedState();
  // The local time, "%Y-%m-%d %X".
  virtual std::string LocalTime();

  virtual bool IsProcessRunning(const std::string& exeName);
  // Starts a program hidden, from the install folder first; true when the
  // platform started it.
  virtual bool StartHidden(const std::string& commandLine);
  // Starts InstallDir\Hestor.exe with "-start"; true when it started.
  virtual bool StartUpdater();
  // Ends this process at once.
  virtual void EndProcess(int code);

  virtual void ShowProgress(const std::string& text) { (void)text; }
  virtual void CloseProgress() {}
  virtual int MessageBox(const std::string& text, const std::string& caption);

  // The machine's, with no window of its own.
  static EnvironmentHost& Machine();
};
