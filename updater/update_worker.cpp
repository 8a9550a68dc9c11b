#include "updater/update_worker.h"

#include "platform/files.h"
#include "platform/instance/named_event.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "updater/tree_copy.h"

std::string ConfigFile(const std::string& installDir) {
  return installDir + "/config/config.ini";
}

std::string DownloadFolder(const std::string& installDir) {
  return installDir + "/temp";
}

bool RunUpdate(const UpdateWork& work) {
  platform::instance::NamedEvent event = platform::instance::NamedEvent::Open("WriteEvent");
  event.Wait(10000);
  work.status("正在检查是否已下载新版本文件.....");
  const std::string download = DownloadFolder(work.installDir);
  const std::string config = ConfigFile(work.installDir);
  bool applied = false;
  // A download folder that is a link to another folder is no download: the
  // files there are not the updater's to move.
  if (IsOwnFolder(download) && platform::paths::FileExists(config) &&
      platform::profile::ReadString(config, "version", "flag", "", 99) == "1") {
    work.status("正在升级文件.....");
    TreeCopy copy;
    copy.downloadRoot = download;
    copy.installDir = work.installDir;
    copy.pauseMs = work.pauseMs;
    copy.onFile = [&](const std::string& name) { work.status("正在拷贝" + name); };
    // The mark is cleared only after a whole pass: a pass cut off leaves
    // "1", and the next run lays the files again.
    if (CopyTree(copy, download)) {
      // Every laid file reaches the disk before the mark says so.
      platform::files::SyncFileSystem(work.installDir);
      platform::profile::WriteString(config, "version", "flag", "0");
    }
    work.status("升级结束，正在删除临时文件.....");
    DeleteTree(download);
    applied = true;
  }
  work.status("正在启动证书助手(Orvik).....");
  work.startAssistant();
  event.Set();
  return applied;
}
