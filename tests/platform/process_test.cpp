/*
 * Tests starting, finding and stopping processes. StartHidden takes a command line whose program
 * name ends in .exe and runs the install-folder file of that name without the suffix.
 * StartDetached takes a path and an argument list. Started processes must show up in Snapshot
 * under the .exe name and must inherit no open descriptors. Because Terminate returns before the
 * process is gone, the helpers poll for exit instead of waiting on it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/paths.h"
#include "tests/support/test_env.h"

using namespace platform::process;

namespace {

// Returns false both when Snapshot itself fails and when no entry has this pid with exactly this
// name, so either case fails the expectation instead of aborting the test.
bool InSnapshot(int pid, const std::string& name) {
  std::vector<ProcessEntry> all;
  if (!Snapshot(all)) return false;
  for (auto& p : all)
    if (p.pid == pid && p.exeName == name) return true;
  return false;
}

// Signal 0 sends nothing; kill only checks that the pid exists and may be signalled.
bool Alive(int pid) { return kill(pid, 0) == 0; }

// Polls every 10 ms for at most 200 rounds, so it gives up after about two seconds.
bool WaitGone(int pid) {
  for (int i = 0; i < 200 && Alive(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !Alive(pid);
}

}  // namespace

TEST(Process, StartsFromTheInstallFolderAndSeesItInTheSnapshot) {
  std::filesystem::copy_file("/bin/sleep", testenv::InstallDir() + "/Tamberlin");
  int pid = StartHidden("Tamberlin.exe 30");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(InSnapshot(pid, "Tamberlin.exe"));
  EXPECT_TRUE(Terminate(pid));
  EXPECT_TRUE(WaitGone(pid));
}

// Each of the four refusals gives -1, whether the name is missing, empty, a path that does not
// exist here, or a file that exec rejects.
TEST(Process, StartFailsForAMissingProgram) {
  EXPECT_EQ(StartHidden("NoSuchProgram.exe"), -1);
  EXPECT_EQ(StartHidden(""), -1);
  EXPECT_EQ(StartDetached("C:\\nowhere\\x.exe", {}), -1);
  // Found and executable, but the system cannot run it.
  const std::string bogus = testenv::InstallDir() + "/Bogus";
  testenv::WriteFile(bogus, "not a program");
  // Setting owner_all makes the file readable and executable, so the failure comes from the system
  // refusing its contents and not from lookup or permissions.
  std::filesystem::permissions(bogus, std::filesystem::perms::owner_all);
  EXPECT_EQ(StartHidden("Bogus.exe"), -1);
}

// Checks that a descriptor without close-on-exec is still closed in a program started with
// StartDetached.
TEST(Process, StartedProgramsInheritNoDescriptors) {
  // A descriptor left open across exec on purpose, far from the ones the
  // shell uses for itself.
  int fd = fcntl(STDERR_FILENO, F_DUPFD, 50);
  // F_DUPFD returns the lowest free descriptor at or above 50.
  ASSERT_GE(fd, 50);
  const std::string out = testenv::TempDir() + "/fd-check";
  // The shell checks its own /proc entry ($$). It writes to a .part file and renames it, so the
  // polling loop never reads a half-written result.
  const std::string script = "if [ -e /proc/$$/fd/" + std::to_string(fd) +
                             " ]; then r=inherited; else r=closed; fi; echo $r >" + out +
                             ".part && mv " + out + ".part " + out;
  int pid = StartDetached("/bin/sh", {"-c", script});
  // Closing the descriptor here does not affect the check, because the child was already started
  // with it open in the parent.
  close(fd);
  ASSERT_GT(pid, 0);
  // Waits up to 500 rounds of 10 ms (five seconds) for the shell's answer.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testenv::ReadFile(out), "closed\n");
}

TEST(Process, SuiteNamesCarryExe) {
  // SuiteName appends .exe only when the name does not already end with it.
  EXPECT_EQ(SuiteName("Solvane"), "Solvane.exe");
  EXPECT_EQ(SuiteName("gxSer.exe"), "gxSer.exe");
  EXPECT_FALSE(Terminate(0));
}
