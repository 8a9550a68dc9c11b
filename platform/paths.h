// Where the suite's Windows-style locations live on this machine.
//
// A path such as "C:\ORVA\KestoClient\config\config.ini" names a file under
// the folder that stands in for drive C: $ORVA_DRIVE_C, else $ORVA_ROOT/drive_c,
// with ORVA_ROOT defaulting to $XDG_DATA_HOME/orva (~/.local/share/orva).
// Other drive letters follow the same rule ($ORVA_DRIVE_D, drive_d, ...).
#pragma once

#include <string>
#include <string_view>

namespace platform::paths {

// The root of all of the suite's data on this machine.
std::string OrvaRoot();

// The host folder that stands in for drive `letter` (case-insensitive).
std::string DriveRoot(char letter);

// Maps a Windows path ("C:\a\b", "c:/a/b") to a host path. Anything without a
// drive letter only has its backslashes turned into slashes.
std::string HostPath(std::string_view windowsPath);

// The host folder standing in for "C:\Windows\System32".
std::string SystemFolder();

// The temporary folder: $TMPDIR or /tmp, always ending in '/'.
std::string TempFolder();

// The path of the running executable, empty when it cannot be had.
std::string ExecutablePath();

// The folder of the running executable, without a trailing slash; the literal
// "Error" when the executable's path cannot be had. ORVA_INSTALL_DIR, when set,
// takes its place (tests and scripted runs use it to give each run its own
// install folder).
std::string InstallDir();

// Joins two host path pieces with exactly one '/' between them.
std::string Join(std::string_view a, std::string_view b);

// Creates a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& hostPath);

bool FileExists(const std::string& hostPath);
bool DirectoryExists(const std::string& hostPath);

// True when `candidate`, once "." and ".." are resolved textually, lies inside
// `folder` (or is the folder itself). Used before any path taken from outside
// data is opened.
bool IsInside(std::string_view folder, std::string_view candidate);

}  // namespace platform::paths
