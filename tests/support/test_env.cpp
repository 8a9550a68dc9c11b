/*
 * Reads the sandbox root and build folders from environment variables that the test main sets.
 * Root reads ORVA_ROOT once and caches it, while BinDir, LibDir and SourceDir read their variables
 * on every call. WriteFile and ReadFile move whole files as binary.
 */
#include "tests/support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace testenv {

const std::string& Root() {
  // Cached on the first call, so a later change to ORVA_ROOT is not seen; an unset variable gives
  // "".
  static const std::string root = [] {
    const char* r = std::getenv("ORVA_ROOT");
    return std::string(r ? r : "");
  }();
  return root;
}

std::string TempDir() { return platform::paths::Join(Root(), "tmp"); }
std::string InstallDir() { return platform::paths::Join(Root(), "install"); }

void WriteFile(const std::string& path, const std::string& data) {
  size_t slash = path.rfind('/');
  // Parent folders are created from the part before the last slash; a path with no slash is
  // written relative to the current folder.
  if (slash != std::string::npos) platform::paths::MakeDirs(path.substr(0, slash));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string.
  s << in.rdbuf();
  return s.str();
}

static std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string BinDir() { return Env("ORVA_BIN_DIR"); }
std::string LibDir() { return Env("ORVA_LIB_DIR"); }
std::string SourceDir() { return Env("ORVA_SOURCE_DIR"); }

}  // namespace testenv
