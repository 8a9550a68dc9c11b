/*
 * Keeps the issued keys as one text of "serial@seconds@" pairs. Add appends a pair, and Find
 * splits the text at each "@" and scans the pairs.
 */
#include "assistant/flows/issue/issued_keys.h"

#include <charconv>
#include <vector>

std::string IssuedKeys::Entry(const std::string& serial, std::int64_t seconds) {
  return serial + "@" + std::to_string(seconds) + "@";
}

void IssuedKeys::Add(const std::string& serial, std::int64_t seconds) {
  // A serial holding the separator would break the pairs apart.
  if (serial.empty() || serial.find('@') != std::string::npos) return;
  text_ += Entry(serial, seconds);
}

std::optional<std::int64_t> IssuedKeys::Find(const std::string& serial) const {
  std::vector<std::string> items;
  size_t start = 0;
  // Each "@" ends an item; any text after the last "@" is not kept as an item.
  for (size_t at; (at = text_.find('@', start)) != std::string::npos; start = at + 1)
    items.push_back(text_.substr(start, at - start));
  std::optional<std::int64_t> found;
  // Items are taken in pairs, and a later match overwrites an earlier one: in "A@10@B@20@A@30@",
  // Find("A") gives 30.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i] != serial) continue;
    std::int64_t seconds = 0;
    const std::string& stamp = items[i + 1];
    auto [end, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), seconds);
    // The stamp must parse completely, so "12x" is skipped and an earlier match stands.
    if (ec == std::errc() && end == stamp.data() + stamp.size()) found = seconds;
  }
  return found;
}
