// GBK <-> UTF-8 for the simulator (its own, on iconv: the simulator shares
// no code with the client it is testing).
#pragma once

#include <string>
#include <string_view>

namespace authority {

// Strict: false when the input does not convert completely.
bool GbkToUtf8(std::string_view gbk, std::string& out);
bool Utf8ToGbk(std::string_view utf8, std::string& out);

}  // namespace authority
