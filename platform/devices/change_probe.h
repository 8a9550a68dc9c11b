// Device changes looked at without waiting: the soft UKey store and the
// kernel's USB devices, read when asked. A caller that keeps something per
// device asks before using it; a change made before the question is always
// in the answer (the sources queue their events as they happen).
#pragma once

#include <memory>

namespace platform::devices {

class StoreWatcher;
class UdevSource;

class ChangeProbe {
 public:
  ChangeProbe();
  ~ChangeProbe();
  ChangeProbe(const ChangeProbe&) = delete;
  ChangeProbe& operator=(const ChangeProbe&) = delete;

  // Starts watching (a source that cannot be watched is left out); calling
  // it again changes nothing.
  void Open();
  // True when a key was plugged or pulled since the last call (or Open).
  bool Changed();

 private:
  std::unique_ptr<StoreWatcher> store_;
  std::unique_ptr<UdevSource> usb_;
  bool opened_ = false;
};

}  // namespace platform::devices
