// The clock the event loop's timers run on: the real monotonic clock, or a
// virtual one that only moves when a test moves it, so that a 30-second
// timer costs a test nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::ui {

class UiClock {
 public:
  virtual ~UiClock() = default;
  // Milliseconds since an arbitrary start.
  virtual int64_t NowMs() const = 0;
  virtual bool IsVirtual() const = 0;
};

class RealClock : public UiClock {
 public:
  int64_t NowMs() const override;
  bool IsVirtual() const override { return false; }
};

class VirtualClock : public UiClock {
 public:
  int64_t NowMs() const override { return now_.load(); }
  bool IsVirtual() const override { return true; }
  // Moves the clock; the event loop's AdvanceBy does this step by step while
  // firing the timers that fall due on the way.
  void Set(int64_t ms) { now_.store(ms); }

 private:
  std::atomic<int64_t> now_{0};
};

}  // namespace platform::ui
