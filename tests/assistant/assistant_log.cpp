/*
 * Reads the diagnostic log, converts it from GBK, splits it at CRLF, and strips the bracketed time
 * prefix from each line that matches it.
 */
#include "tests/assistant/assistant_log.h"

#include "assistant/core/diag_log.h"
#include "platform/text.h"
#include "tests/support/test_env.h"

namespace testlog {

std::vector<std::string> LogLines() {
  std::string text = platform::text::FromGbk(testenv::ReadFile(DiagLogPath()));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // "[2024-06-01 12:00:00-7] message"
    if (line.size() > 22 && line[0] == '[' && line[5] == '-' && line[11] == ' ') {
      size_t close = line.find("] ");
      if (close != std::string::npos) line = line.substr(close + 2);
    }
    lines.push_back(line);
    // A trailing CRLF adds no empty entry, because at then reaches text.size().
    at = end + 2;
  }
  return lines;
}

}  // namespace testlog
