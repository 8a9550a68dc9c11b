// The system's version as the registry keeps it: the value CurrentVersion
// of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion, a text
// such as "6.1". This machine stands in for a system of version 6.1: the
// value is written the first time it is asked for and is missing, and never
// changed once there.
#pragma once

#include <string>

namespace platform::registry {

inline constexpr char kWindowsVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr char kSystemVersion[] = "6.1";

// The version text; empty when the registry cannot be read or written.
std::string SystemVersionText();

}  // namespace platform::registry
