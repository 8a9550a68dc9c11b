// Profile (INI) files with the behaviour of the Windows profile-string calls
// that the suite relies on: section and key names match case-insensitively,
// the first match wins, blanks around names and values are trimmed, a missing
// file reads as empty and writing creates the file and the section. The file
// holds GBK bytes; callers see UTF-8. A write replaces the file atomically.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::profile {

// Reads a value. `maxBytes` is the size the caller's buffer has for the text
// (0: no limit); a longer value is cut there, as the platform call does, in
// GBK bytes and never inside a character. A value whose bytes are not GBK
// reads as `def`, as does a missing file, section or key.
std::string ReadString(const std::string& hostFile, std::string_view section,
                       std::string_view key, std::string_view def = {}, size_t maxBytes = 0);

// Writes a value; false when the file cannot be written or the text has no
// GBK form. Nothing else in the file changes.
bool WriteString(const std::string& hostFile, std::string_view section, std::string_view key,
                 std::string_view value);

// Removes a key (the platform call with no value); true when the file is as asked.
bool DeleteKey(const std::string& hostFile, std::string_view section, std::string_view key);

// All key/value pairs of the first section of that name, in file order.
std::vector<std::pair<std::string, std::string>> ReadSection(const std::string& hostFile,
                                                             std::string_view section);

}  // namespace platform::profile
