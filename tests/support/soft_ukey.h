// Driving the soft UKey from a test: its `ukey` tool for keys, plugs and
// faults, and its libraries installed in the sandbox's system folder, where
// the suite finds them by their vendors' file names.
#pragma once

#include <string>

namespace softukey {

// Runs `ukey <args>` in the test's sandbox; its exit code, the output in *out.
int Run(const std::string& args, std::string* out = nullptr);

// Installs the SKF library under every vendor name in the system folder.
bool InstallLibraries(bool withoutWriteFile = false);

// Installs the SKF libraries into `folder` (the system folder when empty);
// `extra` goes to install-libs.
bool InstallLibraries(const std::string& extra, const std::string& folder);

// Creates and plugs a key of `type` with `serial`; `extra` goes to create.
bool CreateKey(int type, const std::string& serial, const std::string& extra = "");

// Creates and plugs a key of `type` with a serial of the tool's choosing;
// returns that serial, empty when the tool failed.
std::string MakeKey(int type, const std::string& extra = "");

// The SKF device name the tool shows for the key `serial`.
std::string DeviceNameOf(const std::string& serial);

}  // namespace softukey
