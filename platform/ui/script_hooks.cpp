/*
 * Keeps the scripted-run hooks in one function-local static guarded by a single mutex. Queued
 * message-box answers are used first in, first out. Shown boxes and balloons are appended and
 * trimmed to the newest entries. Readers get copies taken under the lock.
 */
#include "platform/ui/script_hooks.h"

#include <deque>
#include <mutex>

namespace platform::ui {
namespace {

// A long run shows many balloons; the oldest are forgotten.
constexpr size_t kKept = 256;

struct Hooks {
  std::mutex mutex;
  std::deque<int> answers;
  std::deque<ShownBox> boxes;
  std::deque<Balloon> balloons;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

template <typename T>
void Keep(std::deque<T>& list, T item) {
  list.push_back(std::move(item));
  // One item is dropped per push, so the size never exceeds kKept: the 257th balloon evicts the
  // first.
  if (list.size() > kKept) list.pop_front();
}

}  // namespace

void QueueMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(TheHooks().mutex);
  // Answers have no cap; each one is removed by exactly one successful TakeQueuedAnswer call.
  TheHooks().answers.push_back(answer);
}

std::vector<ShownBox> ShownMessageBoxes() {
  std::lock_guard<std::mutex> lock(TheHooks().mutex);
  return {TheHooks().boxes.begin(), TheHooks().boxes.end()};
}

std::vector<Balloon> ShownBalloons() {
  std::lock_guard<std::mutex> lock(TheHooks().mutex);
  return {TheHooks().balloons.begin(), TheHooks().balloons.end()};
}

namespace detail {

bool TakeQueuedAnswer(int& answer) {
  std::lock_guard<std::mutex> lock(TheHooks().mutex);
  if (TheHooks().answers.empty()) return false;
  answer = TheHooks().answers.front();
  TheHooks().answers.pop_front();
  return true;
}

void NoteMessageBox(const std::string& text, const std::string& caption) {
  std::lock_guard<std::mutex> lock(TheHooks().mutex);
  Keep(TheHooks().boxes, ShownBox{text, caption});
}

void NoteBalloon(const Balloon& balloon) {
  std::lock_guard<std::mutex> lock(TheHooks().mutex);
  Keep(TheHooks().balloons, balloon);
}

}  // namespace detail
}  // namespace platform::ui
