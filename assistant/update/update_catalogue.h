// The update catalogue: folders (urlPath, localPath), each with files
// (fileName, fileVersion). What it names comes from the network, so every
// target is checked to stay inside the install folder before anything is
// written.
#pragma once

#include <string>
#include <vector>

struct CatalogueFile {
  std::string url;     // urlPath + "/" + fileVersion + "/" + fileName
  std::string target;  // host path: localPath + "\temp\" + fileName
  std::string fileName;
};

// Reads the catalogue file and lists the downloads it asks for. A folder
// whose localPath is not inside `installDir`, or a file whose target would
// leave its folder (".." steps, an absolute path, a drive letter, a link on
// the way), is left out with a log line; the rest are listed.
std::vector<CatalogueFile> ReadCatalogue(const std::string& catalogueHostPath,
                                         const std::string& installDir);

// True when `name` is a plain file name (the catalogue's name from the
// service): no folder, no "..", no drive.
bool IsPlainFileName(const std::string& name);
