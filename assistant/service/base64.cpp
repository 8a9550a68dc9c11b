/*
 * Encodes bytes as standard Base64 with '=' padding, and gives UTF-8 text the same encoding only
 * while it fits a fixed conversion buffer.
 */
#include "assistant/service/my_fun.h"

namespace {
// The UTF-8 conversion buffer of Utf8Base64, terminating zero included.
constexpr size_t kUtf8Buffer = 2048;
}  // namespace

std::string CMyFun::Base64Encode(const unsigned char* bytes, size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four output characters for every started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4
  // = 8.
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two leftover bytes still give four characters, padded with '='. For 5 bytes the loop
  // takes 3, leaving 2, so three characters and one '=' follow.
  if (length - i == 1) {
    unsigned v = bytes[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (length - i == 2) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string CMyFun::Utf8Base64(std::string_view text) {
  // The suite's text is UTF-8 already; the buffer's bound still applies.
  if (text.size() + 1 > kUtf8Buffer) return {};
  return Base64Encode(text);
}
