// Wall-clock time for the suite. Tests replace it to stand at a chosen
// moment (a log written across midnight, a certificate's days left).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace platform::clock {

using TimePoint = std::chrono::system_clock::time_point;

// The current time (UTC based, as the system clock).
TimePoint Now();

// Local broken-down time of `t` (TZ applies).
std::tm LocalTime(TimePoint t);
std::tm UtcTime(TimePoint t);

// The same for seconds since 1970 UTC, which reach years that a TimePoint
// (nanoseconds) cannot: certificates that never expire end in 9999.
std::tm LocalTimeOfSeconds(std::int64_t utcSeconds);

// Seconds since 1970 of a broken-down UTC calendar time (the inverse of
// UtcTime), whatever the local time zone.
std::int64_t UtcSecondsOf(const std::tm& utcCalendar);

// Milliseconds past the second of `t` (0 to 999).
int Milliseconds(TimePoint t);

// strftime of the local time of `t`.
std::string FormatLocal(TimePoint t, const char* format);

// Replaces the source of Now(); an empty function restores the real clock.
void SetNowForTest(std::function<TimePoint()> source);

}  // namespace platform::clock
