// The name lists SKF libraries hand back (devices, applications,
// containers): each name NUL-terminated, the list ended by an empty name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::skf {

// The names of such a list, reading at most `size` bytes even when the
// library left out the closing empty name.
std::vector<std::string> SplitNameList(const char* list, size_t size);

}  // namespace platform::skf
