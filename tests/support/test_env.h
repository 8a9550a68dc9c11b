// The per-process sandbox of a test: fresh ORVA_ROOT, TMPDIR and install
// folder, so that no test touches the real home folder or another test.
#pragma once

#include <string>

namespace testenv {

// The sandbox's root folder (host path).
const std::string& Root();

// Folders inside it, each created on demand.
std::string TempDir();     // also $TMPDIR
std::string InstallDir();  // also $ORVA_INSTALL_DIR

// Writes `data` to a host file, creating its folders.
void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);

// Where the build put the programs and libraries.
std::string BinDir();
std::string LibDir();
std::string SourceDir();

}  // namespace testenv
