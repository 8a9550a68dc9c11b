// The machine as the main window's tests give it: process operations and
// the network state go into the backend's record, and device notifications
// come from the test itself, through the same callback the real monitor
// would call on its own thread.
#pragma once

#include <set>
#include <string>

#include "assistant/shell/shell_system.h"
#include "platform/ui/headless_backend.h"

class FakeSystem : public ShellSystem {
 public:
  explicit FakeSystem(platform::ui::HeadlessBackend& backend) : backend_(backend) {}
  std::set<std::string> running;
  bool IsProcessRunning(const std::string& name) override {
    backend_.Note("running? " + name);
    return running.count(name) != 0;
  }
  bool StartHidden(const std::string& commandLine) override {
    backend_.Note("start " + commandLine);
    return true;
  }
  int KillProcessesByName(const std::string& name) override {
    backend_.Note("kill " + name);
    return 0;
  }
  bool online = false;
  bool IsInternetConnected() override {
    backend_.Note("online?");
    return online;
  }
  // Background work is recorded, not run.
  void RunDetached(std::function<void()>) override { backend_.Note("run detached"); }
  // No monitor is started; the test sends the notifications.
  bool watchable = true;
  bool WatchDevices(platform::devices::DeviceMonitor&,
                    platform::devices::DeviceCallback callback) override {
    deviceCallback = std::move(callback);
    return watchable;
  }
  void Arrive(const std::string& name) {
    deviceCallback(platform::devices::DeviceEvent::kArrival, name);
  }
  void Remove(const std::string& name) {
    deviceCallback(platform::devices::DeviceEvent::kRemoval, name);
  }
  platform::devices::DeviceCallback deviceCallback;

 private:
  platform::ui::HeadlessBackend& backend_;
};
