// Laying the downloaded files over the install folder, and removing the
// download folder afterwards.
#pragma once

#include <functional>
#include <string>

struct TreeCopy {
  std::string downloadRoot;  // InstallDir + "/temp"
  std::string installDir;
  // Told each file's name before it is copied (the status line).
  std::function<void(const std::string& fileName)> onFile;
  int pauseMs = 100;  // between two files
};

// Copies the tree under `folder` (below copy.downloadRoot) to the same place
// under copy.installDir; entries whose name begins with '.' and links are
// left out. Each file goes to a temporary name beside its destination and
// is renamed over it only when whole, so a copy cut off half way never
// leaves a half-written program file; the caller puts the pass on the disk
// (platform::files::SyncFileSystem) before it clears the update mark. True when `folder` could be listed,
// whatever the single copies did.
bool CopyTree(const TreeCopy& copy, const std::string& folder);

// True when `folder` is a folder of its own, not a link to one: the files
// of a linked folder live elsewhere, and laying them over the install folder
// would move them out of that other place.
bool IsOwnFolder(const std::string& folder);

// Deletes a folder with everything in it; failures are ignored.
void DeleteTree(const std::string& folder);
