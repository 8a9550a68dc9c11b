// The Base64 decoder shared by certificate loading and key pair blobs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Removes every CR, LF and '>' (mail-quoted and line-wrapped text) and decodes
// the rest in consecutive 64-character pieces, each on its own; the last piece
// takes the remainder. Fails (nullopt) for empty input or any piece that is
// not standard, padded Base64 - a space is an error, not a separator.
std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text);

// Standard Base64 with padding, on one line.
std::string Base64Encode(const unsigned char* data, size_t size);
