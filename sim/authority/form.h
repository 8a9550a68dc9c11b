// The form body of a service call as the authority reads it: fields split at
// '&' and '=' exactly as they arrive (the client escapes nothing), GBK bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace authority {

struct FormEntry {
  std::string raw;    // "name=value" as received (GBK)
  std::string name;   // UTF-8; the raw bytes when they are not GBK
  std::string value;  // UTF-8; the raw bytes when they are not GBK
  bool decoded = true;
};

// Splits a body. Trailing zero bytes (one client sends the body followed by
// a zero byte) and empty pieces are dropped.
std::vector<FormEntry> ParseForm(std::string_view body);

// The value of the first field named `name`, or nullptr.
const FormEntry* FindField(const std::vector<FormEntry>& form, std::string_view name);

}  // namespace authority
