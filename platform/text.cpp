/*
 * Converts between UTF-8 and GBK through one iconv helper, run strict or lenient, beside
 * hand-written UTF-8 validation, encoding and a GBK cut. The strict UTF-8 to GBK direction
 * validates first, so overlong forms and surrogates are refused too.
 */
#include "platform/text.h"

#include <errno.h>
#include <iconv.h>

namespace platform::text {
namespace {

// Runs iconv over the whole input. With `lenient`, an unconvertible or
// invalid sequence is replaced by '?' and the input is resynchronised one
// byte (or one UTF-8 sequence) further on.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out,
             bool lenient, bool fromUtf8) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.reserve(in.size() * 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[4096];
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof(buffer);
    // Converts as much as fits in the 4096-byte buffer, advancing src and srcLeft.
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    if (r != static_cast<size_t>(-1)) continue;
    // E2BIG only means the buffer filled; the loop appends what was written and goes on.
    if (errno == E2BIG) continue;
    if (!lenient) {
      ok = false;
      break;
    }
    // EILSEQ or EINVAL: skip the offending character.
    out.push_back('?');
    size_t skip = 1;
    if (fromUtf8) {
      unsigned char c = static_cast<unsigned char>(*src);
      // The lead byte gives the sequence length: 0xF0 and up 4, 0xE0 3, 0xC0 2, else 1; for
      // example 0xE4 wants 3 bytes.
      size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      // Only skip a whole sequence when it is well formed; else one byte.
      size_t i = 1;
      while (i < want && i < srcLeft && (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80) ++i;
      // An incomplete tail (EINVAL) or a broken sequence skips one byte; a complete sequence with
      // no GBK form skips its whole length.
      if (i == want && errno == EILSEQ) skip = want;
    }
    if (skip > srcLeft) skip = srcLeft;
    src += skip;
    srcLeft -= skip;
    // Resets the conversion state before resuming.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  if (!ok) out.clear();
  return ok;
}

}  // namespace

bool Utf8ToGbk(std::string_view utf8, std::string& out) {
  if (!IsValidUtf8(utf8)) {
    out.clear();
    return false;
  }
  return Convert("GBK", "UTF-8", utf8, out, false, true);
}

bool GbkToUtf8(std::string_view gbk, std::string& out) {
  return Convert("UTF-8", "GBK", gbk, out, false, false);
}

std::string ToGbk(std::string_view utf8) {
  std::string out;
  Convert("GBK", "UTF-8", utf8, out, true, true);
  return out;
}

std::string FromGbk(std::string_view gbk) {
  std::string out;
  Convert("UTF-8", "GBK", gbk, out, true, false);
  return out;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned int cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation adds six bits: E4 B8 AD gives 4, then 0x38, then 0x2D, so 0x4E2D.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  // Picks the form by range: below 0x80 one byte, 0x800 two, 0x10000 three, else four; for example
  // 0xE9 gives C3 A9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t GbkPrefixLength(std::string_view gbk, size_t maxBytes) {
  size_t i = 0;
  while (i < gbk.size()) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    // A byte from 0x81 to 0xFE leads a two-byte character, unless it is the last byte, which then
    // counts alone.
    size_t len = (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
    // Stops before any character that would cross maxBytes: for 'a' followed by a two-byte
    // character, with maxBytes 2, the result is 1.
    if (i + len > maxBytes) break;
    i += len;
  }
  return i;
}

}  // namespace platform::text
