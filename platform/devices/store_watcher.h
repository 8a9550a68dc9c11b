// Plugging and pulling soft UKeys: entries named "vid_XXXX&pid_YYYY#<serial>"
// appearing in and leaving <store>/usb, watched with inotify.
#pragma once

#include <string>

#include "platform/devices/device_monitor.h"

namespace platform::devices {

class StoreWatcher {
 public:
  StoreWatcher() = default;
  ~StoreWatcher();
  StoreWatcher(const StoreWatcher&) = delete;
  StoreWatcher& operator=(const StoreWatcher&) = delete;

  // Watches <storeFolder>/usb, making the folder when it is missing.
  bool Open(const std::string& storeFolder);
  int Fd() const { return fd_; }
  void Dispatch(const DeviceCallback& callback);

  // "vid_5448&pid_0003#SERIAL" into the interface name; empty when the entry
  // is not one of a key.
  static std::string InterfaceNameOfEntry(const std::string& entry);

 private:
  int fd_ = -1;
};

}  // namespace platform::devices
