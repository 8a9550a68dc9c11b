/*
 * Watches USB devices and the UKey store folder on a background thread that blocks in poll on both
 * sources plus an eventfd, passing each readable source's events to the caller's callback. Start
 * opens the sources and launches the thread. Stop writes to the eventfd to wake it, joins it and
 * closes the eventfd, and the destructor calls Stop.
 */
#include "platform/devices/device_monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/devices/store_watcher.h"
#include "platform/devices/udev_source.h"

namespace platform::devices {

struct DeviceMonitor::Impl {
  UdevSource udev;
  StoreWatcher store;
  bool usbOpen = false;
  bool storeOpen = false;
  int wake = -1;
  std::thread thread;
  DeviceCallback callback;

  void Run() {
    for (;;) {
      // A source that failed to open gets fd -1, which poll ignores.
      pollfd fds[3] = {{wake, POLLIN, 0},
                       {usbOpen ? udev.Fd() : -1, POLLIN, 0},
                       {storeOpen ? store.Fd() : -1, POLLIN, 0}};
      int n = poll(fds, 3, -1);
      if (n < 0 && errno == EINTR) continue;
      // A write to the wake eventfd, or a poll error other than EINTR, ends the thread; the
      // callback runs on this thread, not the caller's.
      if (n < 0 || (fds[0].revents & POLLIN)) return;
      if (fds[1].revents & POLLIN) udev.Dispatch(callback);
      if (fds[2].revents & POLLIN) store.Dispatch(callback);
    }
  }
};

DeviceMonitor::DeviceMonitor() : impl_(std::make_unique<Impl>()) {}

DeviceMonitor::~DeviceMonitor() {
  Stop();
}

bool DeviceMonitor::Start(DeviceCallback callback) {
  if (impl_->thread.joinable()) return false;
  impl_->callback = std::move(callback);
  impl_->usbOpen = impl_->udev.Open();
  impl_->storeOpen = impl_->store.Open(UkeyStoreFolder());
  // Succeeds when at least one source opened; a monitor that is already running cannot be started
  // again.
  if (!impl_->usbOpen && !impl_->storeOpen) return false;
  impl_->wake = eventfd(0, EFD_CLOEXEC);
  if (impl_->wake < 0) return false;
  impl_->thread = std::thread([this] { impl_->Run(); });
  return true;
}

void DeviceMonitor::Stop() {
  if (!impl_->thread.joinable()) return;
  uint64_t one = 1;
  ssize_t ignored = write(impl_->wake, &one, sizeof one);
  (void)ignored;
  impl_->thread.join();
  close(impl_->wake);
  impl_->wake = -1;
}

bool DeviceMonitor::WatchingUsb() const {
  return impl_->usbOpen;
}
bool DeviceMonitor::WatchingUkeyStore() const {
  return impl_->storeOpen;
}

}  // namespace platform::devices
