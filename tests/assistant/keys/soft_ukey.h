// Driving the soft UKey from a test: its `ukey` tool for keys, plugs and
// faults, and its libraries installed in the sandbox's system folder, where
// the suite finds them by their vendors' file names.
#pragma once

#include <string>
#include <vector>

namespace softukey {

// Runs `ukey <args>` in the test's sandbox; its exit code, the output in *out.
int Run(const std::string& args, std::string* out = nullptr);

// Installs the SKF library under every vendor name in the system folder.
bool InstallLibraries(bool withoutWriteFile = false);

// Creates and plugs a key of `type` with `serial`; `extra` goes to create.
bool CreateKey(int type, const std::string& serial, const std::string& extra = "");

// The assistant's log since the start of the process, one entry per physical
// line, the time prefix removed, converted to UTF-8.
std::vector<std::string> LogLines();

}  // namespace softukey
