/*
 * Reads the driver catalogue XML into file entries. Each entry has a local path and a download URL
 * built from the attributes of its parent element. Checking counts entries whose file is missing,
 * or damaged by the size rule. Repairing first starts the service and the agent when they are not
 * running. It then downloads missing files straight into place. A size-damaged file is fetched
 * through the updater, which can end this process.
 */
#include "assistant/environment/driver_catalogue.h"

#include <filesystem>
#include <fstream>

#include "assistant/core/config.h"
#include "assistant/core/diag_log.h"
#include "assistant/core/startup_values.h"
#include "assistant/environment/env_check_ids.h"
#include "assistant/markup/markup_doc.h"
#include "assistant/service/downloads.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// Only ASCII letters are lowered; other bytes, such as GBK ones, are left as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Splits on both '\' and '/' and looks for a segment that is exactly "..". "a\..\b" is found, but
// "a..b" is not. The loop test uses <= so that the last segment, and an empty path, are still
// compared once.
bool HasClimbingStep(const std::string& path) {
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string::npos) end = path.size();
    if (path.compare(at, end - at, "..") == 0) return true;
    at = end + 1;
  }
  return false;
}

bool IsAbsolute(const std::string& path) {
  // A leading separator, or a drive colon at index 1 as in "C:x", counts as absolute.
  return !path.empty() &&
         (path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':'));
}

// A size as the rule counts it.
long long SizeForRule(const std::string& hostPath) {
  std::error_code ec;
  if (!fs::exists(hostPath, ec)) return 0;
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return kSizeRuleLarge + 1;
  auto size = fs::file_size(hostPath, ec);
  return ec ? kSizeRuleLarge + 1 : static_cast<long long>(size);
}

std::string InstallFile(const std::string& name) {
  return platform::paths::Join(InstallDir(), name);
}

// Downloads into `hostPath` through a file beside it, so the file appears
// whole or not at all.
int DownloadWhole(const std::string& url, const std::string& hostPath) {
  std::error_code ec;
  fs::create_directories(fs::path(hostPath).parent_path(), ec);
  const std::string part = hostPath + ".download";
  // The download goes to "<target>.download". It is renamed over the target only on success, and a
  // failed rename turns the result into kHttpGetWriteFailed.
  int rc = HttpGetToFile(url, part);
  if (rc == kHttpGetOk) {
    fs::rename(part, hostPath, ec);
    if (ec) rc = kHttpGetWriteFailed;
  }
  if (rc != kHttpGetOk) {
    // The partial file is removed on any failure, so the next attempt starts clean.
    fs::remove(part, ec);
    LogError("HttpGetToFile " + url, rc);
  } else {
    LogSuccess("HttpGetToFile " + url, rc);
  }
  return rc;
}

}  // namespace

bool IsSizeRuleFile(const std::string& fileName) {
  // Compared lower-cased, so "HTCSPAPI.DLL" also falls under the size rule.
  std::string name = Lower(fileName);
  return name == "htcspapi.dll" || name == "htcspapi.so";
}

bool DamagedBySize(const std::string& localHost, const std::string& installHost) {
  // A local copy within kSizeRuleLarge is never damaged. Otherwise damage depends on the install
  // folder's copy: it is damaged when that copy is above kSizeRuleLarge or below kSizeRuleSmall,
  // and a missing copy counts as 0.
  if (SizeForRule(localHost) <= kSizeRuleLarge) return false;
  long long installed = SizeForRule(installHost);
  return installed > kSizeRuleLarge || installed < kSizeRuleSmall;
}

bool IsMissingFile(const std::string& hostPath) {
  std::error_code ec;
  fs::file_status status = fs::status(hostPath, ec);
  // A path whose status is denied for permissions counts as present. Any other status error counts
  // as missing.
  return status.type() == fs::file_type::not_found || (ec && ec != std::errc::permission_denied);
}

// Either of the two names in the install folder counts as the agent being there.
bool AgentFileFound(const std::string& installDir) {
  return !IsMissingFile(platform::paths::Join(installDir, kAgentProgram)) ||
         !IsMissingFile(platform::paths::Join(installDir, "Tamberlin"));
}

std::vector<DriverFileEntry> ReadDriverCatalogue(const std::string& hostPath,
                                                 const EnvironmentFacts& facts) {
  std::vector<DriverFileEntry> entries;
  CMarkupDoc doc;
  // An unreadable file or one with no root element yields no entries, so checks count 0 and
  // repairs download nothing.
  if (!doc.LoadFile(hostPath) || !doc.FindElement()) return entries;
  while (doc.FindChildElement()) {
    doc.EnterChild();
    std::string urlPath = doc.AttributeValue("urlPath");
    std::string localPath = doc.AttributeValue("localPath");
    std::string folderName = doc.AttributeValue("folderName");
    std::string version = doc.AttributeValue("dirverVersion");
    // "{sys}" is replaced by the system folder from the facts.
    if (localPath == "{sys}") localPath = SystemFolderPath(facts);
    while (doc.FindChildElement()) {
      doc.EnterChild();
      std::string fileName = doc.AttributeValue("fileName");
      doc.ReturnToParent();
      // Names that would leave their folder are logged and skipped, so they are neither counted
      // nor downloaded.
      if (fileName.empty() || IsAbsolute(fileName) || HasClimbingStep(fileName) ||
          HasClimbingStep(localPath)) {
        LogError("driver.xml: a file outside its folder is neither checked nor repaired: " +
                     localPath + " | " + fileName,
                 -1);
        continue;
      }
      DriverFileEntry e;
      e.fileName = fileName;
      // Example: urlPath "u", version "v", empty folderName and file "f.dll" give the URL
      // "u/v/f.dll" and the local path "<localPath>\f.dll".
      e.localPath = localPath + "\\" + fileName;
      e.url =
          urlPath + "/" + version + "/" + (folderName.empty() ? "" : folderName + "/") + fileName;
      entries.push_back(std::move(e));
    }
    doc.ReturnToParent();
  }
  return entries;
}

long CheckDriverFiles(const std::string& hostPath, const EnvironmentFacts& facts,
                      const std::string& installDir) {
  long damaged = 0;
  // The catalogue is read again on each call, so edits to the file take effect at the next check.
  for (const DriverFileEntry& e : ReadDriverCatalogue(hostPath, facts)) {
    std::string local = platform::paths::HostPath(e.localPath);
    if (IsMissingFile(local) ||
        (IsSizeRuleFile(e.fileName) &&
         DamagedBySize(local, platform::paths::Join(installDir, e.fileName))))
      ++damaged;
  }
  return damaged;
}

int RestoreFile(const std::string& url, const std::string& target, int mode,
                EnvironmentHost& host) {
  // Direct mode writes the given Windows path in place. Updater mode treats target as a name
  // inside the install folder.
  if (mode == kRestoreDirect) return DownloadWhole(url, platform::paths::HostPath(target));

  // Through the updater: the file in use is not overwritten here.
  std::string into = InstallFile(target);
  // A file that is already there, possibly in use, is downloaded into the install folder's "temp"
  // folder instead.
  if (!IsMissingFile(into)) {
    platform::paths::MakeDirs(InstallFile("temp"));
    into = platform::paths::Join(InstallFile("temp"), target);
  }
  int rc = DownloadWhole(url, into);
  // Nothing arrived: nothing for the updater to lay in, no restart for it.
  if (rc != kHttpGetOk) return rc;
  // The version flag is set before the prompt, so that the updater knows it has work.
  WriteConfigValue("config.ini", "version", "flag", "1");
  host.MessageBox(envids::kRestartForRepair, kMainWindowTitle);
  if (!host.StartUpdater()) {
    // Ending now would leave the holder with no assistant at all; the
    // update stays marked for the updater's next run.
    LogError("RestoreFile: the updater could not be started", kUpdaterNotStarted);
    return kUpdaterNotStarted;
  }
  // The process is ended only after the updater has started; rc is returned only if EndProcess
  // comes back.
  host.EndProcess(0);
  return rc;
}

void RepairDriverFiles(const std::string& hostPath, EnvironmentHost& host,
                       RepairCounters& counters) {
  // The counters are reset first, so each repair reports only its own attempts.
  counters.Reset();
  const std::string service = ServiceProgramName();
  // Each start attempt is counted with its success, but only when the program was not already
  // running.
  if (!host.IsProcessRunning(service)) counters.Count(host.StartHidden(service));
  const std::string installDir = InstallDir();
  if (AgentFileFound(installDir) && !host.IsProcessRunning(kAgentProgram))
    counters.Count(host.StartHidden(kAgentProgram));
  for (const DriverFileEntry& e : ReadDriverCatalogue(hostPath, host.Facts())) {
    std::string local = platform::paths::HostPath(e.localPath);
    if (IsMissingFile(local)) {
      // A missing file is downloaded in place from its local path; Count receives whether the
      // result was 0.
      counters.Count(RestoreFile(e.url, e.localPath, kRestoreDirect, host) == 0);
    } else if (IsSizeRuleFile(e.fileName) &&
               DamagedBySize(local, platform::paths::Join(installDir, e.fileName))) {
      // A size-damaged file goes through the updater by its bare name, which can end this process
      // in the middle of the loop.
      counters.Count(RestoreFile(e.url, e.fileName, kRestoreThroughUpdater, host) == 0);
    }
  }
}
