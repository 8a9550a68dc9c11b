// The assistant's configuration files: profile files in the install folder's
// config folder, and the one file read at a fixed path at start-up.
#pragma once

#include <string>
#include <string_view>

// The install folder (host path), or "Error" when it cannot be had.
std::string InstallDir();

// Reads `InstallDir`/config/<file>, section, key: at most 99 characters,
// empty when absent. Safe from any thread.
std::string ReadConfigValue(std::string_view file, std::string_view section, std::string_view key);

// Writes `InstallDir`/config/<file>; reports success whatever happened, as
// the callers expect (a failed write is only logged).
bool WriteConfigValue(std::string_view file, std::string_view section, std::string_view key,
                      std::string_view value);

// The fixed-path configuration file, read by the main window at start-up.
inline constexpr const char* kFixedConfigPath = "C:\\ORVA\\KestoClient\\config\\config.ini";
std::string ReadFixedConfigValue(std::string_view section, std::string_view key);

// The default of a configuration key when it is absent or empty (the empty
// text when the key has none).
std::string ConfigDefault(std::string_view file, std::string_view section, std::string_view key);

// ReadConfigValue with the key's default applied.
std::string ReadConfigSetting(std::string_view file, std::string_view section,
                              std::string_view key);
std::string ReadFixedConfigSetting(std::string_view section, std::string_view key);

// Longest value a configuration read returns, in bytes of the file.
inline constexpr size_t kConfigReadMax = 99;
