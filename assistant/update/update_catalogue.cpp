/*
 * Turns a downloaded update catalogue into a list of URL and target pairs, and refuses any folder
 * or file whose target could leave the install folder. ReadCatalogue walks the markup folder by
 * folder and then file by file. Each file must pass three tests before it is listed: its name is
 * relative with ordinary steps only, its target is inside its folder's temp folder, and no link
 * lies on the way from the install folder. IsPlainFileName adds a no-separator rule for the
 * catalogue's own name.
 */
#include "assistant/update/update_catalogue.h"

#include <filesystem>

#include "assistant/core/diag_log.h"
#include "assistant/markup/markup_doc.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// A relative path made of ordinary steps only.
bool IsRelativeAndDescending(const std::string& path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
  if (path.size() > 1 && path[1] == ':') return false;  // a drive letter
  size_t at = 0;
  // `at` moves one past each separator, so a trailing separator yields an empty last step. "a/b"
  // passes; "a/", "a//b" and "a/../b" fail.
  while (at <= path.size()) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    std::string step = path.substr(at, end - at);
    if (step.empty() || step == "." || step == "..") return false;
    at = end + 1;
  }
  return true;
}

// No link may stand between `root` and `path`: a link would take the write
// wherever it points.
bool NoLinkBetween(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  fs::path at = path;
  // symlink_status does not follow links. The error_code keeps a missing part, such as a target
  // not yet written, from throwing, and such a part counts as no link. The walk stops at `root`
  // without testing `root` itself.
  while (!at.empty() && at != root && at != at.parent_path()) {
    if (fs::is_symlink(fs::symlink_status(at, ec))) return false;
    at = at.parent_path();
  }
  return true;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  return IsRelativeAndDescending(name) && name.find_first_of("\\/") == std::string::npos;
}

std::vector<CatalogueFile> ReadCatalogue(const std::string& catalogueHostPath,
                                         const std::string& installDir) {
  std::vector<CatalogueFile> files;
  CMarkupDoc doc;
  if (!doc.LoadFile(catalogueHostPath) || !doc.FindElement()) return files;
  while (doc.FindChildElement()) {  // one per target folder
    doc.EnterChild();
    std::string urlPath = doc.AttributeValue("urlPath");
    std::string localPath = doc.AttributeValue("localPath");
    std::string localHost = platform::paths::HostPath(localPath);
    bool folderOk = !localPath.empty() && platform::paths::IsInside(installDir, localHost);
    if (!folderOk) LogError("update catalogue: localPath outside the install folder: " + localPath, -1);
    // folderOk is tested first, so a refused folder's files are never visited and the outer loop
    // goes on to the next folder.
    while (folderOk && doc.FindChildElement()) {  // one per file
      doc.EnterChild();
      std::string fileName = doc.AttributeValue("fileName");
      std::string fileVersion = doc.AttributeValue("fileVersion");
      // Returns to folder level straight after reading, so the next FindChildElement finds the
      // next file.
      doc.ReturnToParent();
      std::string temp = platform::paths::Join(localHost, "temp");
      std::string target = platform::paths::HostPath(localPath + "\\temp\\" + fileName);
      // fileName may hold subfolders, and the temp and link tests catch what the step test lets
      // through.
      if (!IsRelativeAndDescending(fileName) || !platform::paths::IsInside(temp, target) ||
          !NoLinkBetween(fs::path(installDir), fs::path(target))) {
        LogError("update catalogue: a file outside its folder is not downloaded: " + fileName, -1);
        continue;
      }
      files.push_back({urlPath + "/" + fileVersion + "/" + fileName, target, fileName});
    }
    doc.ReturnToParent();
  }
  return files;
}
