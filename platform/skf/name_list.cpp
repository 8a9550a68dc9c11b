/*
 * Splits a NUL-separated name list into strings without reading past `size`.
 */
#include "platform/skf/name_list.h"

#include <cstring>

namespace platform::skf {

std::vector<std::string> SplitNameList(const char* list, size_t size) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < size) {
    size_t length = strnlen(list + at, size - at);
    if (length == 0) break;
    names.emplace_back(list + at, length);
    // Skips the NUL; a last name lacking one moves `at` past `size`, ending the loop.
    at += length + 1;
  }
  return names;
}

}  // namespace platform::skf
