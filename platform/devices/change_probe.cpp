/*
 * Checks the UKey store folder and USB device events without blocking. Open creates both sources
 * once and drops any that fail to open, and Changed drains whatever is readable at that moment,
 * counting any event as a change.
 */
#include "platform/devices/change_probe.h"

#include <poll.h>

#include "platform/devices/store_watcher.h"
#include "platform/devices/udev_source.h"

namespace platform::devices {

namespace {

bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  // A zero timeout makes poll a pure readiness check.
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Events read at most in one call: a burst is one change for the caller.
constexpr int kMostEvents = 64;

}  // namespace

ChangeProbe::ChangeProbe() = default;
ChangeProbe::~ChangeProbe() = default;

void ChangeProbe::Open() {
  if (opened_) return;
  opened_ = true;
  store_ = std::make_unique<StoreWatcher>();
  if (!store_->Open(UkeyStoreFolder())) store_.reset();
  usb_ = std::make_unique<UdevSource>();
  if (!usb_->Open()) usb_.reset();
}

bool ChangeProbe::Changed() {
  bool changed = false;
  auto note = [&changed](DeviceEvent, const std::string&) { changed = true; };
  // At most kMostEvents rounds per call, so a source that stays readable cannot hold the caller,
  // and what remains is seen on the next call. Before Open both sources are null and the answer is
  // false.
  for (int i = 0; i < kMostEvents; ++i) {
    bool any = false;
    if (store_ && Readable(store_->Fd())) {
      store_->Dispatch(note);
      any = true;
    }
    if (usb_ && Readable(usb_->Fd())) {
      usb_->Dispatch(note);
      any = true;
    }
    if (!any) break;
  }
  return changed;
}

}  // namespace platform::devices
