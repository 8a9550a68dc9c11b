#include "plugin/plugin_log.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr const char* kMarkerFile = "_Debug_";

// The service's users are in China; its log lines carry their wall clock
// whatever the machine's zone.
constexpr auto kChinaStandardTime = std::chrono::hours(8);

std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

// The state of the request scopes of this thread: how deep they nest and
// what the marker test of the outermost one found (-1: not tested yet).
thread_local int t_scopeDepth = 0;
thread_local int t_scopeLogging = -1;

bool MarkerPresent() { return platform::files::CanOpenForReading(kMarkerFile); }

bool LoggingOn() {
  if (t_scopeDepth == 0) return MarkerPresent();
  if (t_scopeLogging < 0) t_scopeLogging = MarkerPresent() ? 1 : 0;
  return t_scopeLogging == 1;
}

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace

CPluginLogRequestScope::CPluginLogRequestScope() {
  if (t_scopeDepth++ == 0) t_scopeLogging = -1;
}

CPluginLogRequestScope::~CPluginLogRequestScope() { --t_scopeDepth; }

std::string PluginLogFile(platform::clock::TimePoint now) {
  std::tm utc = platform::clock::UtcTime(now);
  char name[64];
  std::snprintf(name, sizeof(name), "C:\\Calmira%04d%02d%02d%s", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, ".log");
  return platform::paths::HostPath(name);
}

std::string PluginLogLine(int level, const std::string& message, platform::clock::TimePoint now) {
  static const char* const kTags[] = {"[Error]  ", "[Warning]", "[Info]   ", "[Debug]  "};
  if (level < kPluginLogError || level > kPluginLogDebug) return message;
  std::tm cst = platform::clock::UtcTime(now + kChinaStandardTime);
  char prefix[64];
  std::snprintf(prefix, sizeof(prefix), "[%04d-%02d-%02d %02d:%02d:%02d.%03d]", cst.tm_year + 1900,
                cst.tm_mon + 1, cst.tm_mday, cst.tm_hour, cst.tm_min, cst.tm_sec,
                platform::clock::Milliseconds(now));
  return std::string(prefix) + kTags[level] + message;
}

void CPluginLog(int level, const char* format, ...) {
  if (!LoggingOn()) return;
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);

  auto now = platform::clock::Now();
  // The log is kept in the system code page like the suite's other logs. A
  // message that is not UTF-8 carries bytes as they came (a page's raw form
  // data, a component's text) and goes in unchanged rather than as '?'.
  if (platform::text::IsValidUtf8(message)) message = platform::text::ToGbk(message);
  std::string line = PluginLogLine(level, message, now);
  line.push_back('\n');

  std::lock_guard<std::mutex> lock(LogMutex());
  // Drive C: always exists on the holder's computer; a fresh root may lack it.
  platform::paths::MakeDirs(platform::paths::DriveRoot('C'));
  std::ofstream out(PluginLogFile(now), std::ios::binary | std::ios::app);
  if (!out) return;  // a log that cannot be opened is skipped
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}
