// The event loop of the user-interface thread: timers by (window, id),
// posted messages, and messages sent from other threads, which block their
// sender until the window has handled them. Modal dialogs and message boxes
// run nested loops over the same queue, so timers and sent messages keep
// being handled while they are open.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/ui_clock.h"

namespace platform::ui {

class Window;

// How the loop waits for work and is woken from another thread; the backend
// provides it (a condition variable headless, the toolkit's dispatcher in Qt).
class Pump {
 public:
  virtual ~Pump() = default;
  // Called from any thread when work was queued.
  virtual void Wake() = 0;
  // Blocks the UI thread until woken or `timeoutMs` passed (-1: no limit).
  virtual void Wait(int64_t timeoutMs) = 0;
  // The earliest timer changed; a pump that dispatches on its own (Qt's)
  // re-arms its wake-up. `delayMs` is -1 when no timer is left.
  virtual void TimersChanged(int64_t delayMs) { (void)delayMs; }
};

class EventLoop {
 public:
  EventLoop(UiClock& clock, Pump& pump);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  UiClock& Clock() { return clock_; }
  bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

  // Timers: setting an existing (window, id) replaces it. A timer fires
  // `periodMs` after it was set and then every `periodMs` until killed.
  void SetTimer(Window* window, int id, int periodMs);
  bool KillTimer(Window* window, int id);
  // The period of a running timer, -1 when there is none.
  int TimerPeriod(const Window* window, int id) const;
  // Milliseconds until the next timer is due (0 when overdue), -1 for none.
  int64_t NextTimerDelay() const;

  // Queues a message for the window; any thread.
  void Post(Window* window, int msg, intptr_t wParam = 0, intptr_t lParam = 0);
  // Delivers a message and returns the window's answer. On the UI thread the
  // window handles it at once; from another thread the call waits until the
  // UI thread has handled it (0 when the loop goes away first).
  intptr_t Send(Window* window, int msg, intptr_t wParam = 0, intptr_t lParam = 0);
  // Runs `task` on the UI thread and waits for it (directly when already there).
  void Invoke(std::function<void()> task);

  // Handles every queued message and each due timer once. True when
  // anything ran.
  bool DispatchPending();
  // Dispatches and waits until `done` holds. With `realTimeoutMs` >= 0 it
  // gives up after that much wall time and returns false.
  bool RunUntil(const std::function<bool()>& done, int64_t realTimeoutMs = -1);
  // Virtual clock only: moves time forward, firing the timers that fall due
  // on the way in order of their due times.
  void AdvanceBy(int64_t ms);

  // Drops the timers and queued messages of a window that goes away, also
  // those of the rounds being dispatched.
  void Forget(Window* window);

 private:
  struct Entry {
    Window* window = nullptr;
    int msg = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
    std::function<void()> task;
    std::shared_ptr<struct SendSlot> slot;  // set for a cross-thread send
  };
  struct Timer {
    int64_t due = 0;
    int period = 0;
    uint64_t seq = 0;
  };
  using TimerKey = std::pair<const Window*, int>;

  void Enqueue(Entry entry);
  bool FireDueTimers();
  void NotifyTimers();

  UiClock& clock_;
  Pump& pump_;
  std::thread::id uiThread_;

  mutable std::mutex mutex_;  // guards queue_
  std::deque<Entry> queue_;

  // The rounds taken off the queue and being dispatched, innermost last
  // (nested loops run rounds of their own); a window that goes away drops
  // its entries from these too. UI thread only.
  std::vector<std::deque<Entry>*> inFlight_;

  std::map<TimerKey, Timer> timers_;  // UI thread only
  uint64_t timerSeq_ = 0;
};

}  // namespace platform::ui
