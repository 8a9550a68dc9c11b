// The operations of the machine the main window's start-up uses: finding,
// starting and ending programs, and the network state. Tests put a recorder
// in their place.
#pragma once

#include <functional>
#include <string>

#include "platform/devices/device_monitor.h"

class ShellSystem {
 public:
  virtual ~ShellSystem() = default;
  virtual bool IsProcessRunning(const std::string& exeName);
  // Starts a program hidden, looking in the install folder first; false
  // when it could not be started.
  virtual bool StartHidden(const std::string& commandLine);
  virtual int KillProcessesByName(const std::string& exeName);
  // Whether the platform reports a network connection.
  virtual bool IsInternetConnected();
  // Runs `work` on a thread of its own that is never joined (the update
  // check); tests record it instead.
  virtual void RunDetached(std::function<void()> work);
  // Starts `monitor` with `callback` (device-interface arrivals and
  // removals); false when no source of notifications could be watched.
  virtual bool WatchDevices(platform::devices::DeviceMonitor& monitor,
                            platform::devices::DeviceCallback callback);

  // The machine's own.
  static ShellSystem& Real();
};
