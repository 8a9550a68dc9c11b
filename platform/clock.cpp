/*
 * Wraps time so tests can replace the current time. Now returns the injected source when one is
 * set and the system clock otherwise, and a mutex guards the shared source. The other functions
 * convert between time points, seconds and calendar fields with the reentrant localtime_r,
 * gmtime_r and timegm.
 */
#include "platform/clock.h"

#include <mutex>

namespace platform::clock {
namespace {

std::mutex g_mutex;
std::function<TimePoint()> g_source;

}  // namespace

TimePoint Now() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The source runs with the lock held, so it must not call Now or SetNowForTest.
    if (g_source) return g_source();
  }
  return std::chrono::system_clock::now();
}

std::tm LocalTime(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm out{};
  localtime_r(&secs, &out);
  return out;
}

std::tm LocalTimeOfSeconds(std::int64_t utcSeconds) {
  std::time_t secs = static_cast<std::time_t>(utcSeconds);
  std::tm out{};
  localtime_r(&secs, &out);
  return out;
}

std::int64_t UtcSecondsOf(const std::tm& utcCalendar) {
  std::tm copy = utcCalendar;
  // timegm reads the fields as UTC and may normalize them, so it works on a copy.
  return static_cast<std::int64_t>(timegm(&copy));
}

std::tm UtcTime(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm out{};
  gmtime_r(&secs, &out);
  return out;
}

int Milliseconds(TimePoint t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  int r = static_cast<int>(ms % 1000);
  // C++ % keeps the sign, so -1 ms gives -1, which becomes 999.
  return r < 0 ? r + 1000 : r;
}

std::string FormatLocal(TimePoint t, const char* format) {
  std::tm tm = LocalTime(t);
  char buffer[128];
  // strftime returns 0 when the text would not fit in 128 bytes, and the result is then empty.
  size_t n = std::strftime(buffer, sizeof(buffer), format, &tm);
  return std::string(buffer, n);
}

void SetNowForTest(std::function<TimePoint()> source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // An empty function restores the system clock.
  g_source = std::move(source);
}

}  // namespace platform::clock
