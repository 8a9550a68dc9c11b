// Reading the assistant's diagnostic log from a test.
#pragma once

#include <string>
#include <vector>

namespace testlog {

// The assistant's log since the start of the process, one entry per physical
// line, the time prefix removed, converted to UTF-8.
std::vector<std::string> LogLines();

}  // namespace testlog
