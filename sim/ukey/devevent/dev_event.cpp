// GEA20050.so: the soft key's device-change helper. HSSetDevChgEvent
// registers handlers for a device name; a watcher thread over the store's
// usb folder calls the arrival handler when a key of that device name is
// plugged in and the removal handler when it is pulled.
#include <poll.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/device_monitor.h"
#include "platform/devices/store_watcher.h"
#include "platform/skf/device_events.h"
#include "sim/ukey/store/key_store.h"

namespace {

struct Registration {
  std::string device;
  HSDevChgHandler onArrival;
  HSDevChgHandler onRemoval;
  void* context;
};

std::mutex g_lock;
std::vector<Registration> g_registrations;
bool g_watching = false;

// The serial in "\\?\usb#vid_5448&pid_0003#<serial>#{...}".
std::string SerialOf(const std::string& interfaceName) {
  size_t first = interfaceName.find('#');
  size_t second = first == std::string::npos ? first : interfaceName.find('#', first + 1);
  size_t third = second == std::string::npos ? second : interfaceName.find('#', second + 1);
  if (third == std::string::npos) return {};
  return interfaceName.substr(second + 1, third - second - 1);
}

void Notify(platform::devices::DeviceEvent event, const std::string& interfaceName) {
  std::string device;
  ukey::store::KeyStore().Read(SerialOf(interfaceName), [&](const ukey::store::Key& key) {
    device = key.deviceName;
    return 0u;
  });
  if (device.empty()) return;
  std::vector<Registration> matching;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Registration& r : g_registrations)
      if (r.device == device) matching.push_back(r);
  }
  for (const Registration& r : matching) {
    HSDevChgHandler handler =
        event == platform::devices::DeviceEvent::kArrival ? r.onArrival : r.onRemoval;
    if (handler) handler(r.device.c_str(), r.context);
  }
}

bool StartWatching() {
  auto watcher = std::make_shared<platform::devices::StoreWatcher>();
  if (!watcher->Open(platform::devices::UkeyStoreFolder())) return false;
  // The watcher lives as long as the process, as a vendor's notice thread.
  std::thread([watcher] {
    pollfd fd{watcher->Fd(), POLLIN, 0};
    while (poll(&fd, 1, -1) >= 0) watcher->Dispatch(Notify);
  }).detach();
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int HSSetDevChgEvent(
    const char* device, HSDevChgHandler onArrival, HSDevChgHandler onRemoval, void* context,
    int reserved) {
  if (!device || !*device || reserved != 0 || (!onArrival && !onRemoval)) return -1;
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_watching && !StartWatching()) return -1;
  g_watching = true;
  g_registrations.push_back({device, onArrival, onRemoval, context});
  return 0;
}
