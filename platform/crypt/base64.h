// Base64 for the whole suite.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypt {

// Standard Base64 with padding, on one line.
std::string Base64Encode(const unsigned char* data, size_t size);
inline std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

enum class Base64Rules {
  // Blanks, tabs and line breaks are skipped; the rest is one padded text.
  kSkipWhitespace,
  // Certificate text as the key layer reads it: every CR, LF and '>' removed
  // (mail-quoted and line-wrapped text), the rest decoded in consecutive
  // 64-character pieces, each on its own, the last taking the remainder. A
  // space is an error, not a separator.
  kCertificateText,
};

// Fails (nullopt) for empty input, for a symbol outside the standard
// alphabet and for padding anywhere but at the end (of a piece).
std::optional<std::vector<unsigned char>> Base64Decode(
    std::string_view text, Base64Rules rules = Base64Rules::kSkipWhitespace);

}  // namespace platform::crypt
