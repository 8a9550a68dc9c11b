/*
 * Measures the text in GBK and returns it unchanged when it fits. Otherwise it cuts the GBK bytes
 * at a character boundary and converts the cut back to UTF-8.
 */
#include "assistant/keys/text_limit.h"

#include "platform/text.h"

std::string LimitGbkBytes(std::string_view utf8, size_t maxGbkBytes) {
  std::string gbk = platform::text::ToGbk(utf8);
  if (gbk.size() <= maxGbkBytes) return std::string(utf8);
  return platform::text::FromGbk(
      std::string_view(gbk).substr(0, platform::text::GbkPrefixLength(gbk, maxGbkBytes)));
}
