#include "assistant/core/diag_log.h"

#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Serialises the lines of all threads so that none interleave; the file name
// is taken under the same lock at the first call and kept for the process.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

std::string& LogPathStorage() {
  static std::string path;
  return path;
}

std::string& LogPathLocked(platform::clock::TimePoint now) {
  std::string& path = LogPathStorage();
  if (path.empty())
    path = platform::paths::TempFolder() + "AssistLog" +
           platform::clock::FormatLocal(now, "%Y%m%d") + ".log";
  return path;
}

std::string Form(std::string_view prefix, std::string_view what, std::string_view suffix) {
  std::string s;
  s.reserve(prefix.size() + what.size() + suffix.size());
  s.append(prefix).append(what).append(suffix);
  return s;
}

}  // namespace

void WriteLog(std::string_view message) {
  auto now = platform::clock::Now();
  std::string gbk = platform::text::ToGbk(message);
  gbk.resize(platform::text::GbkPrefixLength(gbk, kMaxLogMessageBytes));

  // Text-mode write of "\n": every line feed of the message becomes CR LF.
  std::string line = platform::clock::FormatLocal(now, "[%Y-%m-%d %H:%M:%S-") +
                     std::to_string(platform::clock::Milliseconds(now)) + "] ";
  line.reserve(line.size() + gbk.size() + 16);
  for (char c : gbk) {
    if (c == '\n') line.push_back('\r');
    line.push_back(c);
  }
  line.append("\r\n");

  std::lock_guard<std::mutex> lock(LogMutex());
  const std::string& path = LogPathLocked(now);
  platform::files::AppendToFile(path, line);  // a line that cannot be written is lost
}

void LogCall(std::string_view what) { WriteLog(Form("[Info]: ", what, " , 接口调用")); }
void LogValue(std::string_view what) { WriteLog(Form("[Info]: ", what, " , 记录值")); }
void LogReturned(std::string_view what) { WriteLog(Form("[Info]: ", what, " , 接口返回值")); }
void LogSealStep(std::string_view what) { WriteLog(Form("[Info]: ", what, " , CSealDelayHelper")); }

void LogSuccess(std::string_view what, int code) {
  WriteLog(Form("[Success]:", what, " , 返回值: " + std::to_string(code) + "..."));
}

void LogError(std::string_view what, int code) {
  WriteLog(Form("[Error]: ", what, " , 错误返回值: " + std::to_string(code) + "..."));
}

std::string DiagLogPath() {
  std::lock_guard<std::mutex> lock(LogMutex());
  return LogPathLocked(platform::clock::Now());
}

void ForgetDiagLogPathForTest() {
  std::lock_guard<std::mutex> lock(LogMutex());
  LogPathStorage().clear();
}
