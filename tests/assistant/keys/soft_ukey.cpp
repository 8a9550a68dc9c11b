/*
 * Drives the soft key from tests by running its `ukey` tool through a shell pipe, and builds tool
 * installation and key creation on that one call. It also reads the assistant's diagnostic log
 * file back, converts it from GBK and splits it into entries. Each call to the tool is a separate
 * process, so all state lives in the tool's own storage.
 */
#include "tests/assistant/keys/soft_ukey.h"

#include <stdio.h>
#include <sys/wait.h>

#include "assistant/shell/diag_log.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/test_env.h"

namespace softukey {

int Run(const std::string& args, std::string* out) {
  // Only the tool path is quoted, so a binary folder with spaces survives the shell; the arguments
  // pass unquoted, and stderr is merged into the captured text.
  std::string command = "'" + testenv::BinDir() + "/ukey' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (out) *out = text;
  // -1 means the pipe could not be opened or the tool did not exit normally, for example when a
  // signal killed it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool InstallLibraries(bool withoutWriteFile) {
  std::string folder = platform::paths::SystemFolder();
  platform::paths::MakeDirs(folder);
  return Run("install-libs '" + folder + "'" + (withoutWriteFile ? " --without-writefile" : "")) ==
         0;
}

bool CreateKey(int type, const std::string& serial, const std::string& extra) {
  return Run("create --type " + std::to_string(type) + " --serial " + serial + " " + extra +
             " --plug") == 0;
}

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
    // Stepping two characters skips the CRLF; a last line without one ends at the text's end, so
    // no empty trailing entry is added.
    at = end + 2;
  }
  return lines;
}

}  // namespace softukey
