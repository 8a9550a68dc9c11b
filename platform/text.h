// Conversion between the suite's internal UTF-8 text and the GBK bytes of code
// page 936, which the system keeps in its logs, profile files and form bodies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

// Strict conversions: false (and `out` left empty) when the input is not
// valid in its encoding or a character has no counterpart in the other one.
bool Utf8ToGbk(std::string_view utf8, std::string& out);
bool GbkToUtf8(std::string_view gbk, std::string& out);

// Lenient conversions for text that must go out whatever it holds (log lines):
// anything that cannot be converted becomes '?'.
std::string ToGbk(std::string_view utf8);
std::string FromGbk(std::string_view gbk);

bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of one code point (decoded entities, UTF-16 text).
void AppendUtf8(std::string& out, uint32_t codePoint);

// Length of the longest prefix of `gbk` that is at most `maxBytes` long and
// does not end in the middle of a double-byte character.
size_t GbkPrefixLength(std::string_view gbk, size_t maxBytes);

}  // namespace platform::text
