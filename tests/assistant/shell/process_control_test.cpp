#include "assistant/core/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // Names of this test's own: an assistant started elsewhere on the machine
  // ends the real conflicting programs' names, and would end these too.
  const std::string name = "GXClient" + std::to_string(getpid());
  std::string lower = name;
  lower[0] = 'g';
  lower[1] = 'x';
  int a = StartCopy(name), b = StartCopy(name), other = StartCopy(lower);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(other, 0);
  EXPECT_TRUE(IsProcessRunning(name + ".exe"));
  EXPECT_FALSE(IsProcessRunning("GXCLIENT" + std::to_string(getpid()) + ".exe"));  // case-sensitive
  EXPECT_FALSE(IsProcessRunning(name + ".ex"));

  EXPECT_EQ(KillProcessesByName(name + ".exe"), 1);
  EXPECT_TRUE(GoneSoon(a));
  EXPECT_TRUE(GoneSoon(b));
  EXPECT_EQ(kill(other, 0), 0);  // only the exact name
  EXPECT_EQ(KillProcessesByName(name + ".exe"), 0);
  EXPECT_EQ(KillProcessesByName(lower + ".exe"), 1);
  EXPECT_TRUE(GoneSoon(other));
}

TEST(ProcessControl, EmptyAndAbsentNames) {
  EXPECT_EQ(KillProcessesByName(""), -1);
  EXPECT_EQ(KillProcessesByName("CAService.exe"), 0);
  EXPECT_FALSE(IsProcessRunning("CAService.exe"));
}

TEST(ProcessControl, AProcessThatCannotBeEndedGivesZero) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to look on as another user";
  const std::string name = "Owned" + std::to_string(getpid());
  int owned = StartCopy(name);
  ASSERT_GT(owned, 0);
  // As an ordinary user, the process is seen (by its command line, its
  // executable link being closed to others) but cannot be ended.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    if (access(("/proc/" + std::to_string(owned)).c_str(), F_OK) != 0) _exit(98);
    bool running = IsProcessRunning(name + ".exe");
    _exit((running ? 10 : 0) + KillProcessesByName(name + ".exe") + 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  int code = WEXITSTATUS(status);
  kill(owned, SIGKILL);
  if (code == 98) GTEST_SKIP() << "processes of other users are hidden here";
  EXPECT_EQ(code, 10 + 0 + 1);  // running, and 0 from the failed termination
}
