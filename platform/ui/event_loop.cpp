/*
 * Runs the UI thread's work: a mutex-guarded queue that any thread can feed, and a timer map
 * touched only on the UI thread. Post queues and returns at once. Send and Invoke from another
 * thread queue an entry with a shared SendSlot and block until DispatchPending handles it and
 * calls Finish, or until Forget or the destructor releases it with 0. DispatchPending takes the
 * whole queue as one batch and lists it in inFlight_, so Forget can drop a vanished window's
 * entries mid-round, then fires due timers. RunUntil and AdvanceBy drive rounds, and each timer
 * change re-arms the pump through TimersChanged.
 */
#include "platform/ui/event_loop.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

// What a cross-thread sender waits on.
struct SendSlot {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  intptr_t result = 0;

  // Sets the result under the lock before notifying; the waiter's predicate on `done` keeps a
  // spurious wake-up from returning early.
  void Finish(intptr_t value) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      result = value;
    }
    cv.notify_all();
  }
};

int64_t RealClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The constructing thread becomes the UI thread, so the loop must be built there.
EventLoop::EventLoop(UiClock& clock, Pump& pump)
    : clock_(clock), pump_(pump), uiThread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() {
  // Nobody will handle what is still queued: release the waiting senders.
  std::deque<Entry> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(queue_);
  }
  for (auto& e : left)
    if (e.slot) e.slot->Finish(0);
}

void EventLoop::SetTimer(Window* window, int id, int periodMs) {
  Timer t;
  // A negative period is treated as 0; e.g. at now = 1000 with period 250 the first firing is due
  // at 1250.
  t.period = std::max(periodMs, 0);
  t.due = clock_.NowMs() + t.period;
  // A fresh sequence number lets FireDueTimers skip a timer that was replaced during the round.
  t.seq = ++timerSeq_;
  timers_[{window, id}] = t;
  NotifyTimers();
}

bool EventLoop::KillTimer(Window* window, int id) {
  bool removed = timers_.erase({window, id}) != 0;
  if (removed) NotifyTimers();
  return removed;
}

int EventLoop::TimerPeriod(const Window* window, int id) const {
  auto it = timers_.find({window, id});
  return it == timers_.end() ? -1 : it->second.period;
}

int64_t EventLoop::NextTimerDelay() const {
  if (timers_.empty()) return -1;
  int64_t due = INT64_MAX;
  // Scans every timer for the earliest due time; one due at 1250 when now is 1300 gives 0.
  for (auto& [key, t] : timers_) due = std::min(due, t.due);
  return std::max<int64_t>(0, due - clock_.NowMs());
}

void EventLoop::NotifyTimers() {
  pump_.TimersChanged(NextTimerDelay());
}

void EventLoop::Enqueue(Entry entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(entry));
  }
  // Wakes the pump outside the lock, after the entry is visible to the UI thread.
  pump_.Wake();
}

void EventLoop::Post(Window* window, int msg, intptr_t wParam, intptr_t lParam) {
  Entry e;
  e.window = window;
  e.msg = msg;
  e.wParam = wParam;
  e.lParam = lParam;
  Enqueue(std::move(e));
}

intptr_t EventLoop::Send(Window* window, int msg, intptr_t wParam, intptr_t lParam) {
  // On the UI thread the window is called directly; a null window answers 0.
  if (OnUiThread()) return window ? window->Dispatch(msg, wParam, lParam) : 0;
  auto slot = std::make_shared<SendSlot>();
  Entry e;
  e.window = window;
  e.msg = msg;
  e.wParam = wParam;
  e.lParam = lParam;
  e.slot = slot;
  Enqueue(std::move(e));
  std::unique_lock<std::mutex> lock(slot->mutex);
  slot->cv.wait(lock, [&] { return slot->done; });
  return slot->result;
}

void EventLoop::Invoke(std::function<void()> task) {
  if (OnUiThread()) {
    task();
    return;
  }
  auto slot = std::make_shared<SendSlot>();
  Entry e;
  e.task = std::move(task);
  e.slot = slot;
  Enqueue(std::move(e));
  std::unique_lock<std::mutex> lock(slot->mutex);
  slot->cv.wait(lock, [&] { return slot->done; });
}

bool EventLoop::DispatchPending() {
  bool ran = false;
  // Only what is queued now: a handler that posts again runs next time, so a
  // window that re-posts to itself cannot starve the timers.
  std::deque<Entry> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  // Nested loops started by a handler push batches of their own on top of this one.
  inFlight_.push_back(&batch);
  while (!batch.empty()) {
    // The entry is taken out before it runs, so Forget called from its handler only touches
    // entries still waiting.
    Entry e = std::move(batch.front());
    batch.pop_front();
    ran = true;
    intptr_t result = 0;
    if (e.task) {
      e.task();
    } else if (e.window) {
      result = e.window->Dispatch(e.msg, e.wParam, e.lParam);
    }
    // Task entries and windowless messages release their waiter with 0.
    if (e.slot) e.slot->Finish(result);
  }
  inFlight_.pop_back();
  if (FireDueTimers()) ran = true;
  return ran;
}

bool EventLoop::FireDueTimers() {
  int64_t now = clock_.NowMs();
  struct Due {
    TimerKey key;
    int64_t due;
    uint64_t seq;
  };
  // Due timers are collected first because handlers may set or kill timers and change the map.
  std::vector<Due> due;
  for (auto& [key, t] : timers_)
    if (t.due <= now) due.push_back({key, t.due, t.seq});
  if (due.empty()) return false;
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  for (const Due& d : due) {
    auto it = timers_.find(d.key);
    // Killed or set anew by an earlier handler in this round.
    if (it == timers_.end() || it->second.seq != d.seq) continue;
    // Rescheduled before the handler runs, so a SetTimer inside it replaces this timer. Missed
    // ticks are not repeated: due 1000, period 100, now 1030 gives 1130. A 0 period still advances
    // by 1 ms per round.
    it->second.due = std::max(now, d.due) + std::max(it->second.period, 1);
    // The key stores a const pointer.
    Window* window = const_cast<Window*>(d.key.first);
    window->Dispatch(kMsgTimer, d.key.second, 0);
  }
  NotifyTimers();
  return true;
}

bool EventLoop::RunUntil(const std::function<bool()>& done, int64_t realTimeoutMs) {
  using namespace std::chrono;
  auto deadline = steady_clock::now() + milliseconds(realTimeoutMs < 0 ? 0 : realTimeoutMs);
  while (!done()) {
    // Keep dispatching while there is work before any waiting.
    if (DispatchPending()) continue;
    if (done()) break;
    // On the virtual clock time stands still, so only other threads can
    // bring work; they may also make `done` true without waking us, so
    // look again now and then.
    int64_t wait = clock_.IsVirtual() ? 10 : NextTimerDelay();
    // With no timers, wait is -1 and the pump waits without limit unless a timeout applies; e.g. a
    // timer in 50 ms with 20 ms left waits 20.
    if (realTimeoutMs >= 0) {
      int64_t left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
      if (left <= 0) return false;
      wait = wait < 0 ? left : std::min(wait, left);
    }
    pump_.Wait(wait);
  }
  return true;
}

void EventLoop::AdvanceBy(int64_t ms) {
  // Does nothing on a real clock; a negative `ms` counts as 0.
  auto* clock = dynamic_cast<VirtualClock*>(&clock_);
  if (!clock) return;
  int64_t target = clock->NowMs() + std::max<int64_t>(ms, 0);
  DispatchPending();
  // Steps the clock to each earliest due time up to the target, so handlers see the time they were
  // due. From 0 to 250 with a 100 ms timer it sets 100, 200, then 250; the max keeps an overdue
  // timer from moving time back.
  for (;;) {
    int64_t next = INT64_MAX;
    for (auto& [key, t] : timers_) next = std::min(next, t.due);
    if (next > target) break;
    clock->Set(std::max(clock->NowMs(), next));
    DispatchPending();
  }
  clock->Set(target);
  DispatchPending();
}

void EventLoop::Forget(Window* window) {
  // Timers go first, then queued and in-flight entries; waiting senders are released with 0 after
  // the lock is dropped.
  for (auto it = timers_.begin(); it != timers_.end();)
    it = it->first.first == window ? timers_.erase(it) : std::next(it);
  std::deque<Entry> dropped;
  auto drop = [&](std::deque<Entry>& from) {
    for (auto it = from.begin(); it != from.end();) {
      if (it->window == window) {
        dropped.push_back(std::move(*it));
        it = from.erase(it);
      } else {
        ++it;
      }
    }
  };
  {
    std::lock_guard<std::mutex> lock(mutex_);
    drop(queue_);
  }
  for (std::deque<Entry>* batch : inFlight_) drop(*batch);
  for (auto& e : dropped)
    if (e.slot) e.slot->Finish(0);
  NotifyTimers();
}

}  // namespace platform::ui
