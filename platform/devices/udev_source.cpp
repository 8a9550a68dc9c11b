/*
 * Turns libudev monitor events for whole USB devices into arrival and removal reports. Open must
 * succeed before Fd is polled. Dispatch reads one event each time Fd is readable.
 */
#include "platform/devices/udev_source.h"

#include <libudev.h>

#include <cstdio>
#include <cstring>

namespace platform::devices {

UdevSource::UdevSource() = default;

UdevSource::~UdevSource() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

bool UdevSource::Open() {
  // Opening twice keeps the first monitor. A udev context left by a failed attempt is reused.
  if (monitor_) return true;
  if (!udev_) udev_ = udev_new();
  if (!udev_) return false;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (!monitor_ ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    return false;
  }
  return true;
}

int UdevSource::Fd() const {
  return monitor_ ? udev_monitor_get_fd(monitor_) : -1;
}

void UdevSource::Dispatch(const DeviceCallback& callback) {
  struct udev_device* dev = udev_monitor_receive_device(monitor_);
  if (!dev) return;
  const char* action = udev_device_get_action(dev);
  // PRODUCT is "vid/pid/bcd" in hexadecimal, present on removal too.
  const char* product = udev_device_get_property_value(dev, "PRODUCT");
  unsigned vid = 0, pid = 0;
  // Example: "5448/3/100" gives vid 0x5448 and pid 0x3. A missing action or PRODUCT, or an id
  // above 0xffff, drops the event.
  bool known = action && product && std::sscanf(product, "%x/%x/", &vid, &pid) == 2 &&
               vid <= 0xffff && pid <= 0xffff;
  if (known && (!std::strcmp(action, "add") || !std::strcmp(action, "remove"))) {
    const char* serial = udev_device_get_property_value(dev, "ID_SERIAL_SHORT");
    std::string s = serial ? serial : "";
    // Without a short serial, the sysname is used instead.
    if (s.empty()) {
      const char* sysname = udev_device_get_sysname(dev);
      s = sysname ? sysname : "";
    }
    callback(!std::strcmp(action, "add") ? DeviceEvent::kArrival : DeviceEvent::kRemoval,
             InterfaceName(static_cast<uint16_t>(vid), static_cast<uint16_t>(pid), s));
  }
  // Released for every event read, whether it was reported or not.
  udev_device_unref(dev);
}

}  // namespace platform::devices
