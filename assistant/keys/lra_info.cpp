/*
 * Splits the authority's installation text at each "|" and classes it by the number of parts. For
 * example, "a||b" gives three parts. An empty text gives one empty part and so counts as unknown.
 */
#include "assistant/keys/lra_info.h"

std::vector<std::string> SplitLraInfo(const std::string& info) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t bar = info.find('|', start);
    parts.push_back(info.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

int LraInfoKind(const std::string& info) {
  size_t parts = SplitLraInfo(info).size();
  if (parts == 2) return kLraPlainKeyPair;
  if (parts >= 3) return kLraEnvelopedKeyPair;
  return kLraUnknown;
}
