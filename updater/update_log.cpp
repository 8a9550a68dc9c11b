/*
 * Writes the updater's daily log: each call stamps the message with local time, converts the line
 * to GBK and appends it to the day's file. The stamp and the file name each read the clock
 * separately, so a line written at midnight may carry one day's stamp in the next day's file.
 */
#include "updater/update_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

std::tm LocalNow(long& millis) {
  auto now = std::chrono::system_clock::now();
  // Keeps only the milliseconds within the current second, e.g. 1234567 ms since the epoch gives
  // 567.
  millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 used below.
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string UpdateLogPath() {
  long millis = 0;
  std::tm tm = LocalNow(millis);
  char name[64];
  std::snprintf(name, sizeof name, "C:\\ORVA\\Update%04d%02d%02d.log", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday);
  return platform::paths::HostPath(name);
}

void WriteUpdateLog(const std::string& message) {
  long millis = 0;
  std::tm tm = LocalNow(millis);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%06ld] ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  // The message is written as it is: a '%' in a file name is no directive.
  std::string line = stamp + message + " success...\r\n";
  std::string gbk = platform::text::ToGbk(line);
  std::string folder = platform::paths::HostPath("C:\\ORVA");
  if (!platform::paths::DirectoryExists(folder)) return;
  platform::files::AppendToFile(UpdateLogPath(), gbk);
}
