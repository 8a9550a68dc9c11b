// The counts a repair keeps: attempts and successes. A repair's result
// text is chosen from them.
#pragma once

struct RepairCounters {
  int attempts = 0;
  int successes = 0;
  void Reset() { attempts = successes = 0; }
  // One attempt, and a success when `ok`.
  void Count(bool ok) {
    ++attempts;
    if (ok) ++successes;
  }
};
