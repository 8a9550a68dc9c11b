/*
 * Runs the `ukey` tool from the build's bin folder through a shell and captures its exit code and
 * merged output. The other functions are Run calls with a command line; MakeKey and DeviceNameOf
 * also parse that output.
 */
#include "tests/support/soft_ukey.h"

#include <stdio.h>
#include <sys/wait.h>

#include "platform/paths.h"
#include "tests/support/test_env.h"

namespace softukey {

int Run(const std::string& args, std::string* out) {
  // Only the tool's path is quoted; args reaches the shell as given, so callers must quote their
  // own values.
  std::string command = "'" + testenv::BinDir() + "/ukey' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool InstallLibraries(bool withoutWriteFile) {
  return InstallLibraries(withoutWriteFile ? "--without-writefile" : "", "");
}

bool CreateKey(int type, const std::string& serial, const std::string& extra) {
  return Run("create --type " + std::to_string(type) + " --serial " + serial + " " + extra +
             " --plug") == 0;
}

bool InstallLibraries(const std::string& extra, const std::string& folder) {
  std::string target = folder.empty() ? platform::paths::SystemFolder() : folder;
  platform::paths::MakeDirs(target);
  return Run("install-libs '" + target + "' " + extra) == 0;
}

std::string MakeKey(int type, const std::string& extra) {
  std::string out;
  if (Run("create --plug --type " + std::to_string(type) + " " + extra, &out) != 0) return {};
  // "created key <serial> (...)"
  size_t at = out.find("created key ");
  if (at == std::string::npos) return {};
  size_t start = at + 12;
  // The serial is the text between "created key " (12 characters) and the next space, so "created
  // key 0042 (x)" gives "0042"; with no space after it, the rest of the output is taken.
  return out.substr(start, out.find(' ', start) - start);
}

std::string DeviceNameOf(const std::string& serial) {
  std::string out;
  Run("show " + serial, &out);
  size_t at = out.find("device \"");
  if (at == std::string::npos) return {};
  // Same parse as above, with the 8-character prefix device followed by a quote, ending at the
  // closing quote; Run's exit code is ignored, and a missing prefix gives "".
  size_t start = at + 8;
  return out.substr(start, out.find('"', start) - start);
}

}  // namespace softukey
