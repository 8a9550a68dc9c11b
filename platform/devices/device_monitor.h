// Device-interface notifications: a USB key arriving or being removed, told
// by the name of its device interface,
//   \\?\usb#vid_5448&pid_0003#<serial>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// Two sources feed it: the kernel's USB devices (libudev) and the soft UKey
// store, where plugging a key adds an entry under <store>/usb.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::devices {

enum class DeviceEvent { kArrival, kRemoval };

// Called on the monitor's own thread; the receiver hands the event to its
// own thread if it must.
using DeviceCallback = std::function<void(DeviceEvent, const std::string& interfaceName)>;

// The interface name of a USB device (identifiers as four lower-case hex
// digits).
std::string InterfaceName(uint16_t vendorId, uint16_t productId, const std::string& serial);

// The soft UKey store: $ORVA_UKEY_STORE, else $ORVA_ROOT/ukeys.
std::string UkeyStoreFolder();

class DeviceMonitor {
 public:
  DeviceMonitor();
  ~DeviceMonitor();  // stops
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  // Starts watching both sources; false when neither can be watched (the
  // registration failed). A source that cannot be watched is left out.
  bool Start(DeviceCallback callback);
  // Stops and joins the thread; no callback runs after it returns.
  void Stop();

  bool WatchingUsb() const;
  bool WatchingUkeyStore() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::devices
