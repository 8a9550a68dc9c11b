// CAssistantApp: the start of Brevik. One copy per user: a second start
// brings the first copy's window forward and ends. Then the main window is
// created and run.
#pragma once

#include <string>
#include <vector>

class ShellSystem;
class CMainDlg;

class CAssistantApp {
 public:
  // Runs the application; the process's exit code.
  int Run(const std::vector<std::string>& args);

  // True for the arguments that ask for the program as an embedded or
  // automation server, which starts no window.
  static bool AsksForEmbedding(const std::vector<std::string>& args);
  // On the UI thread: finds the top-level window titled `title`, shows it
  // normally, not topmost, and makes it the foreground window.
  static bool RaiseWindow(const std::string& title);
};
