/*
 * Converts between GBK and UTF-8 with iconv, both directions through one helper. The helper opens
 * a descriptor, converts into 4 KB output chunks, appends each chunk to out and closes the
 * descriptor.
 */
#include "sim/authority/gbk.h"

#include <errno.h>
#include <iconv.h>

namespace authority {
namespace {

// Returns false when iconv_open fails. Empty input returns true with empty output.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[4096];
  bool ok = true;
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof(buffer);
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    // E2BIG only means the chunk filled, so the loop continues with the remaining input. Any other
    // error, such as an invalid or incomplete sequence, fails and discards what was converted.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) out.clear();
  return ok;
}

}  // namespace

bool GbkToUtf8(std::string_view gbk, std::string& out) {
  return Convert("UTF-8", "GBK", gbk, out);
}
bool Utf8ToGbk(std::string_view utf8, std::string& out) {
  return Convert("GBK", "UTF-8", utf8, out);
}

}  // namespace authority
