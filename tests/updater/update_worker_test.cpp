// The updater's work on a sandboxed install folder: what is laid over it,
// what is left out, the update mark, the status texts and the log.
#include "updater/update_worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "updater/update_log.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Run wires UpdateWork to record status texts and count assistant starts instead of starting a
// program. pauseMs 0 removes the pause between files.
class UpdateWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = testenv::InstallDir();
    fs::create_directories(install_ + "/config");
  }
  void Flag(const std::string& value) {
    platform::profile::WriteString(ConfigFile(install_), "version", "flag", value);
  }
  std::string FlagNow() {
    return platform::profile::ReadString(ConfigFile(install_), "version", "flag", "<none>");
  }
  // Puts a file in the download folder at a relative path, creating subfolders as needed.
  void Download(const std::string& relative, const std::string& data) {
    testenv::WriteFile(DownloadFolder(install_) + "/" + relative, data);
  }
  bool Run() {
    UpdateWork work;
    work.installDir = install_;
    work.pauseMs = 0;
    work.status = [this](const std::string& text) { statuses_.push_back(text); };
    work.startAssistant = [this] {
      ++started_;
      return true;
    };
    return RunUpdate(work);
  }
  std::string install_;
  std::vector<std::string> statuses_;
  int started_ = 0;
};

TEST_F(UpdateWorkerTest, LaysTheDownloadOverTheInstallFolder) {
  Flag("1");
  testenv::WriteFile(install_ + "/Brevik", "old program");
  testenv::WriteFile(install_ + "/keep.txt", "untouched");
  Download("Brevik", "new program");
  Download("config/catalogue.xml", "<files/>");
  Download("plugins/deep/lib.so", "new library");
  // Dot-named files and folders in the download are expected to be left out.
  Download(".hidden", "not copied");
  Download(".git/config", "not copied");
  ASSERT_TRUE(Run());
  EXPECT_EQ(testenv::ReadFile(install_ + "/Brevik"), "new program");
  EXPECT_EQ(testenv::ReadFile(install_ + "/config/catalogue.xml"), "<files/>");
  EXPECT_EQ(testenv::ReadFile(install_ + "/plugins/deep/lib.so"), "new library");
  EXPECT_EQ(testenv::ReadFile(install_ + "/keep.txt"), "untouched");
  EXPECT_FALSE(fs::exists(install_ + "/.hidden"));
  EXPECT_FALSE(fs::exists(install_ + "/.git"));
  // After the update the download folder is gone, the mark is back to 0 and the assistant was
  // started exactly once.
  EXPECT_FALSE(fs::exists(DownloadFolder(install_)));
  EXPECT_EQ(FlagNow(), "0");
  EXPECT_EQ(started_, 1);
  // Nothing is left beside the files it replaced.
  for (const auto& e : fs::recursive_directory_iterator(install_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  // The three copied files (Brevik, catalogue.xml, lib.so) each give one status starting with
  // 正在拷贝, and the hidden ones give none. So the list is the two opening texts, three copies and
  // the two closing texts: 7 ≥ 6.
  std::vector<std::string> expected = {"正在检查是否已下载新版本文件.....", "正在升级文件....."};
  ASSERT_GE(statuses_.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(statuses_.begin(), statuses_.begin() + 2), expected);
  EXPECT_EQ(statuses_[statuses_.size() - 2], "升级结束，正在删除临时文件.....");
  EXPECT_EQ(statuses_.back(), "正在启动证书助手(Orvik).....");
  int copies = 0;
  // rfind(prefix, 0) == 0 is a starts-with test.
  for (const std::string& s : statuses_) copies += s.rfind("正在拷贝", 0) == 0;
  EXPECT_EQ(copies, 3);
}

TEST_F(UpdateWorkerTest, WithoutAWaitingUpdateNothingIsTouched) {
  // Each case lacks something a waiting update needs: a flag of 1, the config file, or the
  // download folder. Run is false, the old file stays, the folder is left as it was, and the
  // assistant is still started.
  struct Case {
    const char* name;
    const char* flag;  // nullptr: no configuration file
    bool downloadFolder;
  } cases[] = {
      {"flag 0", "0", true},
      {"flag 2", "2", true},
      {"no configuration", nullptr, true},
      {"no download folder", "1", false},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so each one rebuilds its own folder and config state first.
    fs::remove_all(DownloadFolder(install_));
    fs::remove(ConfigFile(install_));
    testenv::WriteFile(install_ + "/a.txt", "old");
    if (c.flag) Flag(c.flag);
    if (c.downloadFolder) Download("a.txt", "new");
    started_ = 0;
    EXPECT_FALSE(Run()) << c.name;
    EXPECT_EQ(testenv::ReadFile(install_ + "/a.txt"), "old") << c.name;
    EXPECT_EQ(fs::exists(DownloadFolder(install_)), c.downloadFolder) << c.name;
    EXPECT_EQ(started_, 1) << c.name;
  }
}

// A mark with an empty download folder still counts as an update: Run is true, the mark is cleared
// and the folder removed.
TEST_F(UpdateWorkerTest, AnEmptyDownloadFolderStillClearsTheMark) {
  Flag("1");
  fs::create_directories(DownloadFolder(install_));
  EXPECT_TRUE(Run());
  EXPECT_EQ(FlagNow(), "0");
  EXPECT_FALSE(fs::exists(DownloadFolder(install_)));
}

TEST_F(UpdateWorkerTest, LinksInTheDownloadAreNotFollowed) {
  Flag("1");
  testenv::WriteFile(testenv::Root() + "/secret.txt", "outside");
  fs::create_directories(DownloadFolder(install_));
  // Links to a file and a folder outside the install folder are skipped, while the regular file
  // beside them is copied and the outside file stays unchanged.
  fs::create_symlink(testenv::Root() + "/secret.txt", DownloadFolder(install_) + "/link.txt");
  fs::create_directory_symlink(testenv::Root(), DownloadFolder(install_) + "/linkdir");
  Download("real.txt", "in");
  EXPECT_TRUE(Run());
  EXPECT_TRUE(fs::exists(install_ + "/real.txt"));
  EXPECT_FALSE(fs::exists(install_ + "/link.txt"));
  EXPECT_FALSE(fs::exists(install_ + "/linkdir"));
  EXPECT_EQ(testenv::ReadFile(testenv::Root() + "/secret.txt"), "outside");
}

// A download folder that is itself a link leads out of the install folder:
// the files it points at stay where they are, and so does the mark.
TEST_F(UpdateWorkerTest, ALinkedDownloadFolderIsNotEmptied) {
  Flag("1");
  std::string outside = testenv::Root() + "/elsewhere";
  testenv::WriteFile(outside + "/data.txt", "not an update");
  fs::create_directory_symlink(outside, DownloadFolder(install_));
  // Run is false, the mark stays 1 and the assistant is still started, as with no waiting update.
  EXPECT_FALSE(Run());
  EXPECT_EQ(testenv::ReadFile(outside + "/data.txt"), "not an update");
  EXPECT_FALSE(fs::exists(install_ + "/data.txt"));
  EXPECT_EQ(FlagNow(), "1");
  EXPECT_EQ(started_, 1);
}

TEST_F(UpdateWorkerTest, AFileThatCannotBeReplacedKeepsItsOldVersion) {
  // Folder permissions would not stop root, so the case only means something for other users.
  if (geteuid() == 0) GTEST_SKIP() << "root replaces files in any folder";
  Flag("1");
  testenv::WriteFile(install_ + "/locked/in-use.dll", "old");
  // Read and exec only: no file can be created or renamed in this folder, so the replacement
  // fails. The other file is still copied and the mark cleared, so one failing file does not stop
  // the update.
  fs::permissions(install_ + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  Download("locked/in-use.dll", "new");
  Download("other.txt", "new");
  EXPECT_TRUE(Run());
  // Restored right after the run so the folder can be changed again later.
  fs::permissions(install_ + "/locked", fs::perms::owner_all);
  EXPECT_EQ(testenv::ReadFile(install_ + "/locked/in-use.dll"), "old");
  EXPECT_EQ(testenv::ReadFile(install_ + "/other.txt"), "new");
  EXPECT_EQ(FlagNow(), "0");
}

// Laid files take the place of the installed ones as a replacement does:
// the installed file's permissions stay, a read-only file (which stands for
// the platform's read-only attribute) keeps its version, even for root.
TEST_F(UpdateWorkerTest, InstalledPermissionsAndReadOnlyFilesAreKept) {
  Flag("1");
  testenv::WriteFile(install_ + "/Brevik", "old program");
  fs::permissions(install_ + "/Brevik", fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec);
  testenv::WriteFile(install_ + "/readonly.ini", "old");
  // Owner read only. No root skip here: the old version is expected to stay even for root.
  fs::permissions(install_ + "/readonly.ini", fs::perms::owner_read);
  Download("Brevik", "new program");
  Download("readonly.ini", "new");
  Download("fresh.bin", "fresh");
  fs::permissions(DownloadFolder(install_) + "/fresh.bin",
                  fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(Run());
  EXPECT_EQ(testenv::ReadFile(install_ + "/Brevik"), "new program");
  // Masking with perms::all drops bits other than permissions. Brevik keeps the installed file's
  // mode, and fresh.bin, which had no installed file, keeps the downloaded one's.
  EXPECT_EQ(fs::status(install_ + "/Brevik").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(testenv::ReadFile(install_ + "/readonly.ini"), "old");
  EXPECT_EQ(testenv::ReadFile(install_ + "/fresh.bin"), "fresh");
  EXPECT_EQ(fs::status(install_ + "/fresh.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(DownloadFolder(install_)));
  EXPECT_EQ(FlagNow(), "0");
}

TEST(UpdateLog, WritesGbkLinesOnlyWhenTheFolderExists) {
  // The log's folder is C:\ORVA mapped onto the host. Without the folder the line is dropped and
  // no file is created.
  fs::remove_all(platform::paths::HostPath("C:\\ORVA"));
  WriteUpdateLog("dropped");
  EXPECT_FALSE(fs::exists(UpdateLogPath()));
  fs::create_directories(platform::paths::HostPath("C:\\ORVA"));
  // The "%s" inside checks that the message is written literally, not used as a format.
  WriteUpdateLog("正在拷贝a%sb.txt,x,y");
  std::string text = platform::text::FromGbk(testenv::ReadFile(UpdateLogPath()));
  // The file is decoded from GBK before comparing. The first 27 characters are '[' and a prefix
  // that is not checked; the rest is the message plus " success...\r\n".
  ASSERT_GT(text.size(), 29u);
  EXPECT_EQ(text[0], '[');
  EXPECT_EQ(text.substr(27), "] 正在拷贝a%sb.txt,x,y success...\r\n");
}

}  // namespace
