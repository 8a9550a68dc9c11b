// The service base URL: `serverIP` of section `server` in the fixed-path
// configuration file, read once at start-up and shared by every call. A
// call's URL is the base immediately followed by its path ("%s%s").
#pragma once

#include <string>
#include <string_view>

// Reads the address from the configuration into the process-wide value.
void LoadServiceAddress();
void SetServiceAddress(std::string_view address);
std::string ServiceAddress();

// The base URL followed directly by `path` (no slash is inserted).
std::string ServiceUrl(std::string_view path);

// Longest base URL kept, in characters.
inline constexpr size_t kServiceAddressMax = 100;
