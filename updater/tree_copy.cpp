#include "updater/tree_copy.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "updater/update_log.h"

namespace fs = std::filesystem;

namespace {

// Lays `source` over its destination. The download folder lies inside the
// install folder, so the file is normally moved there with one rename: the
// destination is its old or its new version at every moment, and nothing
// is left to delete afterwards. Across file systems it is copied through a
// replacement beside the destination instead.
bool LayFile(const std::string& source, const std::string& destination) {
  switch (platform::files::MoveFileOver(source, destination)) {
    case platform::files::MoveResult::Moved:
      return true;
    case platform::files::MoveResult::Refused:
      return false;
    case platform::files::MoveResult::OtherFileSystem:
      break;
  }
  std::error_code ec;
  auto perms = fs::status(source, ec).permissions();
  unsigned mode = ec ? 0644u : static_cast<unsigned>(perms) & 0777u;
  // On the disk together after the pass (SyncFileSystem), not one by one.
  platform::files::FileReplacement out(destination, mode, false);
  return out.IsOpen() && out.WriteFileContents(source) && out.Commit();
}

// Removes what an earlier pass that was cut off left beside the files of
// this folder: "<name>.tmp<pid>" for a <name> the download holds.
void RemoveLeftovers(const std::string& destinationFolder,
                     const std::vector<fs::directory_entry>& entries) {
  std::error_code ec;
  std::set<std::string> names;
  for (const fs::directory_entry& e : entries) names.insert(e.path().filename().string());
  for (fs::directory_iterator it(destinationFolder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    size_t mark = name.rfind(".tmp");
    if (mark == std::string::npos || mark + 4 == name.size()) continue;
    if (name.find_first_not_of("0123456789", mark + 4) != std::string::npos) continue;
    if (names.count(name.substr(0, mark))) fs::remove(it->path(), ec);
  }
}

}  // namespace

bool CopyTree(const TreeCopy& copy, const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  RemoveLeftovers(copy.installDir + folder.substr(copy.downloadRoot.size()), entries);
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Links are not followed: what is laid over the install folder is what
    // was downloaded into the folder, nothing it points to.
    if (entry.is_symlink(ec)) continue;
    if (entry.is_directory(ec)) {
      CopyTree(copy, entry.path().string());
      continue;
    }
    if (!entry.is_regular_file(ec)) continue;
    std::string source = entry.path().string();
    std::string below = source.substr(copy.downloadRoot.size());
    std::string destination = copy.installDir + below;
    std::string destinationFolder = fs::path(destination).parent_path().string();
    if (!platform::paths::DirectoryExists(destinationFolder) &&
        !platform::paths::MakeDirs(destinationFolder))
      WriteUpdateLog("create file folder:" + destinationFolder);
    WriteUpdateLog("正在拷贝" + name + "," + source + "," + destination);
    if (copy.onFile) copy.onFile(name);
    // A file in use or that cannot be written keeps its old version.
    LayFile(source, destination);
    if (copy.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(copy.pauseMs));
  }
  return true;
}

bool IsOwnFolder(const std::string& folder) {
  std::error_code ec;
  return fs::symlink_status(folder, ec).type() == fs::file_type::directory;
}

void DeleteTree(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}
