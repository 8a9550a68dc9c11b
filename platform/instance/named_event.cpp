/*
 * Keeps the process's named events in a map from name to weak_ptr, so an event lives while any
 * handle shares its State. A name whose handles are all gone is created anew. Create and Open use
 * the map under one global mutex, while Set, Reset and Wait lock only the event's own mutex.
 */
#include "platform/instance/named_event.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace platform::instance {

struct NamedEvent::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool manualReset = true;
  bool signalled = false;
};

namespace {

std::mutex g_namesMutex;
std::map<std::string, std::weak_ptr<NamedEvent::State>>& Names() {
  static std::map<std::string, std::weak_ptr<NamedEvent::State>> names;
  return names;
}

}  // namespace

NamedEvent NamedEvent::Create(const std::string& name, bool manualReset, bool initiallySignalled) {
  std::lock_guard<std::mutex> lock(g_namesMutex);
  // For a new name, operator[] inserts an empty weak_ptr whose lock() is null, so only a live
  // event is reused.
  if (auto existing = Names()[name].lock()) return NamedEvent(existing);
  auto state = std::make_shared<State>();
  state->manualReset = manualReset;
  state->signalled = initiallySignalled;
  Names()[name] = state;
  return NamedEvent(state);
}

NamedEvent NamedEvent::Open(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_namesMutex);
  auto found = Names().find(name);
  // find leaves the map unchanged; an expired entry also yields an empty handle.
  return NamedEvent(found == Names().end() ? nullptr : found->second.lock());
}

void NamedEvent::Set() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->signalled = true;
  if (state_->manualReset)
    state_->changed.notify_all();
  else
    state_->changed.notify_one();
}

void NamedEvent::Reset() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->signalled = false;
}

bool NamedEvent::Wait(int timeoutMs) {
  if (!state_) return false;
  std::unique_lock<std::mutex> lock(state_->mutex);
  auto ready = [this] { return state_->signalled; };
  bool ok = timeoutMs < 0 ? (state_->changed.wait(lock, ready), true)
                          : state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  // Clearing under the lock after a successful wait makes one Set release one waiter of an
  // auto-reset event.
  if (ok && !state_->manualReset) state_->signalled = false;
  return ok;
}

}  // namespace platform::instance
