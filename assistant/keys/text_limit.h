// Fixed-size text fields of the key layer are measured in GBK bytes, as the
// key's own texts are; this keeps the internal UTF-8 text within them.
#pragma once

#include <string>
#include <string_view>

// `utf8` cut, at a character boundary, to at most `maxGbkBytes` GBK bytes.
std::string LimitGbkBytes(std::string_view utf8, size_t maxGbkBytes);
