/*
 * Helpers that move service answers from the shared answer record into UnlockState, turn failed
 * codes into numbers, cut text by UTF-8 character and fill two-part texts without printf patterns.
 */
#include "assistant/flows/unlock/unlock_answer.h"

#include <charconv>

void ClearUnlockAnswer() {
  CMyFun& record = CMyFun::Instance();
  for (const char* name :
       {"code", "msg", "type", "status", "url", "onlyNum", "unlockNum", "phone", "SmsUniqued"})
    record.Field(name)->clear();
}

// A name that either the record or the state lacks is skipped without error.
void TakeUnlockAnswer(UnlockState& state, std::initializer_list<const char*> names) {
  CMyFun& record = CMyFun::Instance();
  for (const char* name : names) {
    std::string* from = record.Field(name);
    std::string* to = state.Field(name);
    if (from && to) *to = *from;
  }
}

int AnswerCodeResult(const std::string& code) {
  int value = 0;
  const char* end = code.data() + code.size();
  auto [ptr, ec] = std::from_chars(code.data(), end, value);
  // Examples: "404" gives 404, "-5" gives -5, and "", "20x", "0" or an overflowing number give
  // -8001.
  if (ec != std::errc() || ptr != end || value == 0) return -8001;
  return value;
}

// Each step takes a lead byte and its continuation bytes, so ("手机123", 3) gives "手机1".
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < text.size(); ++n) {
    ++pos;
    // Continuation bytes belong to the character before them.
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return text.substr(0, pos);
}

std::string FormatTwo(const char* pattern, const std::string& first, const std::string& second) {
  std::string out;
  const std::string* args[] = {&first, &second};
  size_t used = 0;
  for (const char* p = pattern; *p; ++p) {
    // Only the first two "%s" are replaced: a third, or a "%" before any other character, is
    // copied as it stands. ("a%sb%s", "1", "2") gives "a1b2".
    if (p[0] == '%' && p[1] == 's' && used < 2) {
      out += *args[used++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}
