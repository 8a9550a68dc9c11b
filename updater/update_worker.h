// The updater's work, in its order: wait for the window, look for a waiting
// update, lay it over the install folder, clear the mark, remove the
// download folder, start the assistant.
#pragma once

#include <functional>
#include <string>

struct UpdateWork {
  std::string installDir;
  // Each status text as it comes.
  std::function<void(const std::string& text)> status;
  // Starts the assistant with "-start"; false when it could not be.
  std::function<bool()> startAssistant;
  int pauseMs = 100;  // between two copied files
};

// Runs every step but the process's end. True when an update was applied.
bool RunUpdate(const UpdateWork& work);

// The install folder's configuration file and the download folder.
std::string ConfigFile(const std::string& installDir);
std::string DownloadFolder(const std::string& installDir);
