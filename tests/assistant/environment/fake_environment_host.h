// An EnvironmentHost that records what the check and the repair asked of the
// machine and of the window, with programs running or not as a test says.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "assistant/environment/environment_host.h"

// Every process start, updater start, message box, exit and progress call is appended to `events`.
// `running` decides IsProcessRunning by exact name.
class FakeEnvironmentHost : public EnvironmentHost {
 public:
  EnvironmentFacts Facts() override { return facts; }
  void FillSystemFacts() override {}
  platform::net::ConnectedState ConnectedState() override { return network; }
  std::string LocalTime() override { return time; }
  bool IsProcessRunning(const std::string& exeName) override { return running.count(exeName) > 0; }
  // A start that works adds the whole command line to `running`, so a later check under that same
  // string finds it.
  bool StartHidden(const std::string& commandLine) override {
    events.push_back("start " + commandLine);
    if (!startWorks) return false;
    running.insert(commandLine);
    return true;
  }
  bool StartUpdater() override {
    events.push_back("updater");
    return updaterStarts;
  }
  void EndProcess(int code) override { events.push_back("end " + std::to_string(code)); }
  void ShowProgress(const std::string& text) override { events.push_back("progress " + text); }
  void CloseProgress() override { events.push_back("progress closed"); }
  // Always answers 1, whatever the text.
  int MessageBox(const std::string& text, const std::string& caption) override {
    events.push_back("box " + text + " | " + caption);
    return 1;
  }

  EnvironmentFacts facts;
  platform::net::ConnectedState network{true, false};
  std::string time = "2026-12-13 08:00:00";
  std::set<std::string> running;
  bool startWorks = true;
  bool updaterStarts = true;
  // Kept in call order, so tests can compare whole sequences.
  std::vector<std::string> events;
};
