/*
 * Appends local-time-stamped lines, converted to GBK, to a per-day log in the temporary folder.
 * The success and failure helpers append the step's outcome text and a line break.
 */
#include "control/cms/control_log.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace cms {

// The date is read at each call, so lines written after midnight go to the next day's file.
std::string ControlLogPath() {
  return platform::paths::TempFolder() + "AssistLog" +
         platform::clock::FormatLocal(platform::clock::Now(), "%Y%m%d") + ".log";
}

void ControlLog(const std::string& message) {
  std::string line =
      platform::clock::FormatLocal(platform::clock::Now(), "[%Y-%m-%d %H:%M:%S] ") + message;
  // A log that cannot be written never stops the operation it reports on.
  platform::files::AppendToFile(ControlLogPath(), platform::text::ToGbk(line));
}

void ControlLogSuccess(const std::string& step) { ControlLog(step + " success...\n"); }

void ControlLogFailure(const std::string& step, unsigned long code) {
  char buffer[64];
  // With %lx the code is printed in lowercase hex, e.g. 5 gives "0x5".
  std::snprintf(buffer, sizeof(buffer), " failed, error code 0x%lx...\n", code);
  ControlLog(step + buffer);
}

}  // namespace cms
