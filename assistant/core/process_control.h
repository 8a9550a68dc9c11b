// Finding and ending other programs by executable name.
#pragma once

#include <string>

// True when a process whose executable name equals `exeName` exactly
// (case-sensitive) exists; false when no snapshot can be taken.
bool IsProcessRunning(const std::string& exeName);

// Ends every process of that exact name. -1 for an empty name, 0 when none
// exists, 1 when all found were ended, 0 as soon as one cannot be ended.
int KillProcessesByName(const std::string& exeName);
