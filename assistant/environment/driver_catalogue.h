// "config\driver.xml": the key driver files that must exist, with the web
// addresses they are fetched from.
//
//   <root version="...">
//     <package urlPath="http://host/drivers" localPath="{sys}"
//              folderName="ht" dirverVersion="1.0">
//       <file fileName="SKFAPI20050.so"/>
//     </package>
//   </root>
//
// A file lives at localPath + "\" + fileName ("{sys}" is the system
// folder) and is fetched from urlPath/dirverVersion/folderName/fileName
// (without the folder part when folderName is empty). An entry whose
// fileName is absolute or climbs out with "..", or whose localPath climbs
// with "..", is neither checked nor repaired: the catalogue must not make
// the repair write where it likes.
#pragma once

#include <string>
#include <vector>

#include "assistant/environment/environment_facts.h"
#include "assistant/environment/environment_host.h"
#include "assistant/environment/repair_counters.h"

struct DriverFileEntry {
  std::string fileName;
  std::string localPath;  // the file's path, Windows form
  std::string url;
};

std::vector<DriverFileEntry> ReadDriverCatalogue(const std::string& hostPath,
                                                 const EnvironmentFacts& facts);

// The HaiTai vendor CSP interface library, judged by its size as well.
bool IsSizeRuleFile(const std::string& fileName);
inline constexpr long long kSizeRuleLarge = 200000;
inline constexpr long long kSizeRuleSmall = 100000;
// Damaged when the copy at `localHost` is larger than 200 000 bytes while the
// copy at `installHost` is larger than 200 000 or smaller than 100 000 bytes
// (a copy that exists but cannot be read counts as larger, a missing one as
// 0).
bool DamagedBySize(const std::string& localHost, const std::string& installHost);
// A file missing at its place (one that exists but may not be opened is
// there).
bool IsMissingFile(const std::string& hostPath);

// The number of damaged files of the catalogue at `hostPath`.
long CheckDriverFiles(const std::string& hostPath, const EnvironmentFacts& facts,
                      const std::string& installDir);

// RestoreFile's modes.
inline constexpr int kRestoreDirect = 0;          // download into the target path
inline constexpr int kRestoreThroughUpdater = 1;  // replace a file of the install folder
inline constexpr int kUpdaterNotStarted = -1;
// Fetches `url`. Mode 0: into the Windows path `target`; the file appears
// only whole (a failed download leaves it missing). Mode 1: `target` is a
// file name in the install folder; it is downloaded into the install
// folder's temp folder when it exists there (a file in use is not
// overwritten), else into the install folder; then the update is marked,
// the holder told, the updater started and this process ended. 0 on
// success, else the download's code (mode 1 then neither marks nor
// restarts), or kUpdaterNotStarted (the process then goes on running).
int RestoreFile(const std::string& url, const std::string& target, int mode, EnvironmentHost& host);

// The first step of every repair: the plug-in service and the protection
// agent started when they are not running, then every missing file
// fetched, each counted.
void RepairDriverFiles(const std::string& hostPath, EnvironmentHost& host,
                       RepairCounters& counters);

// The protection agent: a file of the install folder and its process.
inline constexpr char kAgentProgram[] = "Tamberlin.exe";
bool AgentFileFound(const std::string& installDir);
