/*
 * Encodes bytes as padded Base64 and decodes it back under two rules. Decoding first strips the
 * characters its rule skips, then decodes either as one padded text or as consecutive 64-character
 * pieces, each checked and decoded on its own by DecodePiece into one shared output vector. A bad
 * symbol, misplaced padding or a piece whose length is not a multiple of four turns the whole
 * result into nullopt.
 */
#include "platform/crypt/base64.h"

#include <algorithm>

namespace platform::crypt {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a symbol to its 6-bit value, or -1 for anything outside the alphabet, including '=' and
// space, which callers treat as an error.
int SymbolValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One piece: whole quads, '=' only as the last one or two symbols.
bool DecodePiece(std::string_view piece, std::vector<unsigned char>& out) {
  if (piece.empty() || piece.size() % 4 != 0) return false;
  for (size_t i = 0; i < piece.size(); i += 4) {
    bool lastQuad = i + 4 == piece.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = piece[i + k];
      if (c == '=') {
        // Padding is allowed only in the final quad and only at positions 2 and 3, so "QQ==" and
        // "QUI=" pass while "Q===" fails.
        if (!lastQuad || k < 2) return false;
        ++padding;
        v[k] = 0;
        continue;
      }
      if (padding > 0) return false;  // a symbol after padding
      v[k] = SymbolValue(c);
      if (v[k] < 0) return false;
    }
    // Worked example: "TWE=" gives 19, 22, 4 and padding 1, so triple is 0x4D6100 and the two
    // bytes 'M' and 'a' are kept; each '=' drops one trailing byte.
    unsigned triple =
        (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out.push_back(static_cast<unsigned char>(triple >> 16));
    if (padding < 2) out.push_back(static_cast<unsigned char>(triple >> 8));
    if (padding < 1) out.push_back(static_cast<unsigned char>(triple));
  }
  return true;
}

bool Skipped(char c, Base64Rules rules) {
  if (rules == Base64Rules::kCertificateText) return c == '\n' || c == '\r' || c == '>';
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string Base64Encode(const unsigned char* data, size_t size) {
  std::string out;
  // Four symbols per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8 characters,
  // the last group being one byte written as two symbols and "==".
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    unsigned triple = unsigned(data[i]) << 16;
    if (i + 1 < size) triple |= unsigned(data[i + 1]) << 8;
    if (i + 2 < size) triple |= unsigned(data[i + 2]);
    out.push_back(kAlphabet[(triple >> 18) & 63]);
    out.push_back(kAlphabet[(triple >> 12) & 63]);
    out.push_back(i + 1 < size ? kAlphabet[(triple >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? kAlphabet[triple & 63] : '=');
  }
  return out;
}

std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text, Base64Rules rules) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (!Skipped(c, rules)) clean.push_back(c);
  // Input made only of skipped characters is rejected like empty input.
  if (clean.empty()) return std::nullopt;

  std::vector<unsigned char> out;
  out.reserve(clean.size() / 4 * 3);
  if (rules == Base64Rules::kSkipWhitespace) {
    if (!DecodePiece(clean, out)) return std::nullopt;
    return out;
  }
  // Each piece must itself be whole quads: 100 cleaned characters split into 64 and 36 decode,
  // while 70 split into 64 and 6 fail.
  constexpr size_t kPiece = 64;
  for (size_t at = 0; at < clean.size(); at += kPiece) {
    std::string_view piece(clean.data() + at, std::min(kPiece, clean.size() - at));
    if (!DecodePiece(piece, out)) return std::nullopt;
  }
  return out;
}

}  // namespace platform::crypt
