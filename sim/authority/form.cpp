/*
 * Parses a service call's form body into fields and finds one by name. ParseForm cuts the body at
 * '&' and at the first '=' of each piece, without percent decoding. It converts each name and
 * value from GBK to UTF-8 through the platform text converter, and on failure keeps the raw bytes
 * and clears decoded.
 */
#include "sim/authority/form.h"

#include "platform/text.h"

namespace authority {

std::vector<FormEntry> ParseForm(std::string_view body) {
  while (!body.empty() && body.back() == '\0') body.remove_suffix(1);
  std::vector<FormEntry> out;
  size_t start = 0;
  // "a=1&&b" yields two entries, the second named "b" with an empty value, and an empty body
  // yields none.
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    if (amp == std::string_view::npos) amp = body.size();
    std::string_view piece = body.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) continue;
    FormEntry e;
    e.raw = std::string(piece);
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (!platform::text::GbkToUtf8(name, e.name)) {
      e.name = std::string(name);
      e.decoded = false;
    }
    if (!platform::text::GbkToUtf8(value, e.value)) {
      e.value = std::string(value);
      e.decoded = false;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Uses an exact, case-sensitive comparison on the converted name, and the first match wins.
const FormEntry* FindField(const std::vector<FormEntry>& form, std::string_view name) {
  for (const FormEntry& e : form)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace authority
