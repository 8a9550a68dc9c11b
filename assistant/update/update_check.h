// The update check: once per run, on a worker thread, asks the service for
// a newer version, downloads its catalogue and every file it lists into the
// install folder's temp folder, and marks the update as waiting for the
// updater. It reaches the main window only through UpdateHost.
#pragma once

#include <string>

class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // A status text for the right field of the status line (message 1224,
  // sent: it returns once the window has taken it).
  virtual void SendStatus(const std::string& text) = 0;
  // Timer 1002 ends: one check per run.
  virtual void StopCheckTimer() = 0;
  // A message box over the main window.
  virtual void ShowError(const std::string& text) = 0;
  // The present certificate's owner and serial number (KeyState).
  virtual std::string CertificateOwner() = 0;
  virtual std::string CertificateSerial() = 0;
};

// The process-wide running mark: timer 1002 starts no second check.
bool UpdateCheckRunning();

// Runs the check on the calling thread (the main window gives it a thread
// of its own). Every path ends with StopCheckTimer and the mark cleared.
void RunUpdateCheck(UpdateHost& host);

// The texts the check shows.
inline constexpr const char* kUpToDateText = "已是最新版本(V2.2.6)";

// How many whole days lie between `lastTime` ("yyyy-mm-dd hh:mm:ss", read
// by position) and `nowSeconds` (seconds since the epoch), local time.
long WholeDaysSince(const std::string& lastTime, long long nowSeconds);
