// Re-formatting a key and creating a named SM2 application on it, through a
// vendor's format library when one is loaded.
#pragma once

#include <functional>
#include <string>

inline constexpr int kReformatNoLibrary = -8096;
inline constexpr int kReformatSeveralKeys = -8097;

// The two entries a format library offers.
struct FormatLibrary {
  std::function<int()> countKeys;
  std::function<int(const std::string& applicationName)> formatAndCreateApplication;
};

// The format library in use; none unless one is installed.
void SetFormatLibrary(const FormatLibrary* library);

// -8096 without a format library, -8097 when it counts more than one key,
// otherwise the library's own result.
int ReformatKey(const std::string& applicationName);
