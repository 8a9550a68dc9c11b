// The computer's MAC address for the incomplete-business query.
#pragma once

#include <optional>
#include <string>

// The hardware address behind the computer's own IPv4 address as
// "XX-XX-XX-XX-XX-XX" (upper-case hex), or nothing when it cannot be found.
std::optional<std::string> GetMacAddress();
