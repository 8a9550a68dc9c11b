/*
 * Writes debug entries to one fixed log file, but only when that file already exists. Each entry
 * holds the local time, the source file's base name, the function, the line and the message,
 * converted to GBK.
 */
#include "control/cms/engine_log.h"

#include <ctime>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace cms {

std::string EngineLogPath() { return platform::paths::HostPath("D:\\keyapi.log"); }

void EngineLog(const char* file, const char* function, int line, const std::string& message) {
  std::string path = EngineLogPath();
  if (!platform::paths::FileExists(path)) return;
  // The runtime library's calendar text, without its closing line break.
  std::tm local = platform::clock::LocalTime(platform::clock::Now());
  char when[64] = {};
  std::strftime(when, sizeof(when), "%a %b %d %H:%M:%S %Y", &local);
  std::string base = file;
  size_t slash = base.find_last_of("/\\");
  // Keeps the name after the last slash or backslash; e.g. "src\\cms\\a.cpp" becomes "a.cpp".
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string entry = std::string("时间：") + when + " 文件名：" + base + " 函数：" + function +
                      " 行号：" + std::to_string(line) + " " + message + "\n";
  platform::files::AppendToFile(path, platform::text::ToGbk(entry));
}

}  // namespace cms
