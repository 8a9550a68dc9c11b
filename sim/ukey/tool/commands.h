// The `ukey` tool's commands. Each takes the parsed command line and
// returns the process exit code, printing what it did.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/ukey/store/key_store.h"

namespace ukey::tool {

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "--type 2603" -> {"type","2603"}
  std::set<std::string> flags;                 // "--plug"

  std::string Option(const std::string& name, const std::string& fallback = "") const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
  bool Flag(const std::string& name) const { return flags.count(name) > 0; }
};

// The key a command is about: the first positional argument, else the key
// made last. Empty (and a message printed) when there is none.
std::string TargetSerial(const store::KeyStore& store, const Args& args, size_t index = 0);

int Create(const Args& args);
int Certify(const Args& args);
int AddContainer(const Args& args);
int List(const Args& args);
int Show(const Args& args);
int Plug(const Args& args, bool present);
int RemoveKey(const Args& args);
int SetPin(const Args& args);
int LockPin(const Args& args);
int AddFault(const Args& args);
int ListFaults(const Args& args);
int ClearFaults(const Args& args);
int InstallLibs(const Args& args);
int Probe(const Args& args);
int Seal(const Args& args);

// A library the build made (libsoftskf.so, ...): beside the tool, in its
// build's lib folder or in $ORVA_LIB_DIR; empty when none is there.
std::string BuiltLibrary(const std::string& fileName);

// What the key's SKF library and PKCS#11 module (and its CSP provider) show
// of it, for `ukey show`.
void ShowFaces(const store::Key& key);

// Installs the SKF libraries into the system folder ("C:\\Windows\\System32")
// when they are not there yet, as a key's middleware is installed with it.
void EnsureLibrariesInSystemFolder();

}  // namespace ukey::tool
