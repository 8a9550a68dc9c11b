// What the repair catalogues need to know about the machine: whether it is a
// 64-bit system ("@x64") and whether this program runs as a 32-bit process
// on one ("{sys}" and the operating-system row).
#pragma once

#include <string>

struct EnvironmentFacts {
  bool is64BitSystem = false;
  bool wow64Process = false;
};

// This machine's: the suite is built natively for it, so the system is
// 64-bit exactly when the process is, and never runs under 32-bit emulation.
EnvironmentFacts MachineFacts();

// "C:\Windows\System32", or "C:\Windows\SysWOW64" for a 32-bit process on
// a 64-bit system.
std::string SystemFolderPath(const EnvironmentFacts& facts);
