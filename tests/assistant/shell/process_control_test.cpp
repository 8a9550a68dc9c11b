#include "assistant/shell/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "tests/support/test_env.h"

namespace {

// Starts a copy of sleep under `name` from the install folder.
int StartCopy(const std::string& name) {
  std::string path = testenv::InstallDir() + "/" + name;
  if (!std::filesystem::exists(path)) std::filesystem::copy_file("/bin/sleep", path);
  return platform::process::StartDetached(path, {"30"});
}

bool GoneSoon(int pid) {
  for (int i = 0; i < 200; ++i) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(ProcessControl, FindsAndEndsEveryProcessOfAnExactName) {
  int a = StartCopy("GXClient"), b = StartCopy("GXClient"), other = StartCopy("gxclient");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(other, 0);
  EXPECT_TRUE(IsProcessRunning("GXClient.exe"));
  EXPECT_FALSE(IsProcessRunning("GXCLIENT.exe"));  // case-sensitive
  EXPECT_FALSE(IsProcessRunning("GXClient.ex"));

  EXPECT_EQ(KillProcessesByName("GXClient.exe"), 1);
  EXPECT_TRUE(GoneSoon(a));
  EXPECT_TRUE(GoneSoon(b));
  EXPECT_EQ(kill(other, 0), 0);  // only the exact name
  EXPECT_EQ(KillProcessesByName("GXClient.exe"), 0);
  EXPECT_EQ(KillProcessesByName("gxclient.exe"), 1);
  EXPECT_TRUE(GoneSoon(other));
}

TEST(ProcessControl, EmptyAndAbsentNames) {
  EXPECT_EQ(KillProcessesByName(""), -1);
  EXPECT_EQ(KillProcessesByName("CAService.exe"), 0);
  EXPECT_FALSE(IsProcessRunning("CAService.exe"));
}
