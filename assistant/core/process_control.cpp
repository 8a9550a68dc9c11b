/*
 * Finds processes through a process snapshot, comparing executable names exactly.
 */
#include "assistant/core/process_control.h"

#include <vector>

#include "platform/process.h"

bool IsProcessRunning(const std::string& exeName) {
  std::vector<platform::process::ProcessEntry> all;
  if (!platform::process::Snapshot(all)) return false;
  for (const auto& p : all)
    if (p.exeName == exeName) return true;
  return false;
}

int KillProcessesByName(const std::string& exeName) {
  if (exeName.empty()) return -1;
  std::vector<platform::process::ProcessEntry> all;
  if (!platform::process::Snapshot(all)) return 0;
  int self = platform::process::CurrentPid();
  int result = 0;
  for (const auto& p : all) {
    // The caller's own process is skipped, so naming this program's executable never ends the
    // caller.
    if (p.exeName != exeName || p.pid == self) continue;
    // An early return leaves any processes already ended in that state, yet the result is still 0.
    if (!platform::process::Terminate(p.pid)) return 0;
    result = 1;
  }
  return result;
}
