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

// The format library installed with the key's middleware (install folder,
// then system folder) and its two entries: the number of keys plugged in,
// and the re-format that creates the named application (0 on success).
inline constexpr const char* kFormatLibraryFile = "UKeyFormat.dll";
inline constexpr const char* kFormatCountKeys = "UKeyFormat_CountKeys";
inline constexpr const char* kFormatCreateApplication = "UKeyFormat_FormatCreateApp";

// The format library in use: one set here, else the installed one.
void SetFormatLibrary(const FormatLibrary* library);

// -8096 without a format library (none set, none installed), -8097 when it counts more than one key,
// otherwise the library's own result.
int ReformatKey(const std::string& applicationName);
