/*
 * Checks the INI settings layer against real files in the test environment. It covers reads from
 * the install folder's config file and from a fixed path reached through the drive mapping,
 * defaults for absent or empty keys, writes that create the config folder, and concurrent writers.
 * Each test writes its file or calls a write function first, then reads back, so the files on disk
 * are the only state shared between calls and between tests.
 */
#include "assistant/core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "tests/support/test_env.h"

namespace {

// The file that the read and write functions resolve the name "config.ini" to, under the install
// folder, as the first test shows by writing here and reading through that name.
std::string InstallConfig() { return testenv::InstallDir() + "/config/config.ini"; }
// The fixed-path file under the test root's drive_c folder. The ReadFixedConfig functions reach it
// through the drive mapping, never through the install folder.
std::string FixedConfig() { return testenv::Root() + "/drive_c/ORVA/KestoClient/config/config.ini"; }

}  // namespace

TEST(Config, ReadsTheInstallFolderFileCutAt99) {
  testenv::WriteFile(InstallConfig(), "[key]\r\nappKey=abc\r\nappSecret=" + std::string(120, 's') +
                                          "\r\n[version]\r\nver=\r\n");
  EXPECT_EQ(ReadConfigValue("config.ini", "key", "appKey"), "abc");
  // The 120-character secret comes back as 99 characters, so a read keeps at most 99 characters of
  // a value.
  EXPECT_EQ(ReadConfigValue("config.ini", "key", "appSecret"), std::string(99, 's'));
  EXPECT_EQ(ReadConfigValue("config.ini", "key", "absent"), "");
  // A file name that was never written reads as the empty string, the same as an absent key.
  EXPECT_EQ(ReadConfigValue("other.ini", "key", "appKey"), "");
}

TEST(Config, DefaultsApplyWhenAbsentOrEmpty) {
  testenv::WriteFile(InstallConfig(), "[version]\r\nver=\r\nlastTime=\r\n");
  // ReadConfigSetting substitutes a default when the value is empty: lastTime gets a fixed
  // timestamp, while ver has no default and stays empty.
  EXPECT_EQ(ReadConfigSetting("config.ini", "version", "lastTime"), "2018-05-24 00:00:00");
  EXPECT_EQ(ReadConfigSetting("config.ini", "version", "ver"), "");
  // The fixed-file defaults apply even when the file does not exist at all.
  EXPECT_EQ(ReadFixedConfigSetting("skin", "flag"), "2");  // no fixed file at all
  EXPECT_EQ(ReadFixedConfigValue("server", "serverIP"), "");
}

TEST(Config, FixedPathGoesThroughTheDriveMapping) {
  testenv::WriteFile(FixedConfig(), "[skin]\r\nflag=3\r\n[server]\r\nserverIP=http://127.0.0.1:8080/cams\r\n");
  EXPECT_EQ(ReadFixedConfigSetting("skin", "flag"), "3");
  EXPECT_EQ(ReadFixedConfigValue("server", "serverIP"), "http://127.0.0.1:8080/cams");
  EXPECT_EQ(ReadConfigValue("config.ini", "skin", "flag"), "");  // the install copy is another file
}

TEST(Config, WritesCreateTheConfigFolderAndAlwaysReportSuccess) {
  std::filesystem::remove_all(testenv::InstallDir() + "/config");
  // The config folder was just removed, so this write has to create it before the file.
  EXPECT_TRUE(WriteConfigValue("config.ini", "version", "flag", "1"));
  EXPECT_EQ(ReadConfigValue("config.ini", "version", "flag"), "1");
  // A value that cannot be stored is not stored, and the caller is not told.
  EXPECT_TRUE(WriteConfigValue("config.ini", "version", "flag", "a\r\nb"));
  EXPECT_EQ(ReadConfigValue("config.ini", "version", "flag"), "1");
  // Nor does a read-only file change.
  chmod(InstallConfig().c_str(), 0444);
  EXPECT_TRUE(WriteConfigValue("config.ini", "version", "flag", "0"));
  EXPECT_EQ(ReadConfigValue("config.ini", "version", "flag"), "1");
  chmod(InstallConfig().c_str(), 0644);
}

TEST(Config, ManyThreadsReadAndWriteSafely) {
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t)
    pool.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        WriteConfigValue("config.ini", "t" + std::to_string(t), "i", std::to_string(i));
        ReadConfigValue("config.ini", "t" + std::to_string(t), "i");
      }
    });
  for (auto& th : pool) th.join();
  // After every thread has joined, each thread's section must hold that thread's last value, 49,
  // so no write was lost to another thread's write of the same file.
  for (int t = 0; t < 6; ++t)
    EXPECT_EQ(ReadConfigValue("config.ini", "t" + std::to_string(t), "i"), "49");
}

TEST(Config, InstallDirIsTheProgramsFolder) { EXPECT_EQ(InstallDir(), testenv::InstallDir()); }
