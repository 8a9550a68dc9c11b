// USB device arrivals and removals from the kernel, through libudev.
#pragma once

#include "platform/devices/device_monitor.h"

struct udev;
struct udev_monitor;

namespace platform::devices {

class UdevSource {
 public:
  UdevSource();
  ~UdevSource();
  UdevSource(const UdevSource&) = delete;
  UdevSource& operator=(const UdevSource&) = delete;

  bool Open();
  int Fd() const;  // readable when an event waits; -1 when not open
  // Reads one event and reports it if it is a USB device's arrival or removal.
  void Dispatch(const DeviceCallback& callback);

 private:
  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
};

}  // namespace platform::devices
