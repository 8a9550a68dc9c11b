// One copy per user and data root; the second copy reaches the first
// through its socket.
#include "platform/instance/single_instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/paths.h"
#include "tests/support/test_env.h"

using platform::instance::AcquireResult;
using platform::instance::SingleInstance;

namespace {

// Points XDG_RUNTIME_DIR at a folder under the test root, so each test's lock and socket land
// there and LockPath can be checked against it.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session folder of this test alone.
    runtimeDir_ = testenv::Root() + "/run";
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
  }
  std::string runtimeDir_;
};

// A second object of the same name gets AlreadyRunning while the first holds the lock, and a
// different name is independent. Once the first object is destroyed, the same second object
// acquires, so the lock is released on destruction and a refused Acquire can be retried.
TEST_F(SingleInstanceTest, SecondCopyFindsTheLockTakenUntilTheFirstEnds) {
  auto first = std::make_unique<SingleInstance>("Sarvenet");
  ASSERT_EQ(first->Acquire(), AcquireResult::First);
  EXPECT_EQ(first->LockPath().rfind(runtimeDir_ + "/orva-Sarvenet-", 0), 0u);
  SingleInstance second("Sarvenet");
  EXPECT_EQ(second.Acquire(), AcquireResult::AlreadyRunning);
  SingleInstance other("OtherProgram");
  EXPECT_EQ(other.Acquire(), AcquireResult::First);
  first.reset();
  EXPECT_EQ(second.Acquire(), AcquireResult::First);
}

// Changing ORVA_ROOT between two objects of the same name lets both be First, so the data root
// takes part in the lock's identity. The variable is restored for later tests.
TEST_F(SingleInstanceTest, ADifferentDataRootIsAnotherMachine) {
  SingleInstance first("Sarvenet");
  ASSERT_EQ(first.Acquire(), AcquireResult::First);
  std::string root = getenv("ORVA_ROOT");
  setenv("ORVA_ROOT", (root + "/elsewhere").c_str(), 1);
  SingleInstance second("Sarvenet");
  EXPECT_EQ(second.Acquire(), AcquireResult::First);
  setenv("ORVA_ROOT", root.c_str(), 1);
}

// With no session folder the lock goes in the data root: ORVA_ROOT when set, otherwise
// HOME/.local/share/orva, since XDG_DATA_HOME is unset as well. HOME points under the test root,
// so nothing is written in the real home.
TEST_F(SingleInstanceTest, WithoutASessionFolderTheDataRootHoldsTheLock) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string root = getenv("ORVA_ROOT");
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  struct Case {
    const char* orvaRoot;  // null: unset, the user's default data root
    std::string folder;
  };
  const Case cases[] = {
      {root.c_str(), root},
      {nullptr, root + "/home/.local/share/orva"},
  };
  setenv("HOME", (root + "/home").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  for (const Case& c : cases) {
    if (c.orvaRoot)
      setenv("ORVA_ROOT", c.orvaRoot, 1);
    else
      unsetenv("ORVA_ROOT");
    SingleInstance first("Sarvenet");
    EXPECT_EQ(first.Acquire(), AcquireResult::First) << c.folder;
    EXPECT_EQ(first.LockPath().rfind(c.folder + "/orva-Sarvenet-", 0), 0u) << first.LockPath();
  }
  setenv("ORVA_ROOT", root.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
}

TEST_F(SingleInstanceTest, ALinkPlantedAtTheLockNameIsNotFollowed) {
  std::string victim = testenv::Root() + "/precious.txt";
  testenv::WriteFile(victim, "keep me");
  SingleInstance first("Sarvenet");
  platform::paths::MakeDirs(runtimeDir_);
  // A symlink placed at the lock path must make Acquire fail with an error text, and the file it
  // points to must keep its content.
  ASSERT_EQ(symlink(victim.c_str(), first.LockPath().c_str()), 0);
  EXPECT_EQ(first.Acquire(), AcquireResult::Failed);
  EXPECT_FALSE(first.LastError().empty());
  EXPECT_EQ(testenv::ReadFile(victim), "keep me");
}

TEST_F(SingleInstanceTest, RaiseRequestReachesTheFirstCopy) {
  SingleInstance first("Sarvenet");
  ASSERT_EQ(first.Acquire(), AcquireResult::First);
  std::string asked;
  // The listener records the title and answers true only for the expected one. RequestRaise
  // returns that answer, so another title gets false, and a title containing a newline is refused
  // as well.
  ASSERT_TRUE(first.Listen([&](const std::string& title) {
    asked = title;
    return title == "证书服务助手";
  }));
  SingleInstance second("Sarvenet");
  ASSERT_EQ(second.Acquire(), AcquireResult::AlreadyRunning);
  EXPECT_TRUE(second.RequestRaise("证书服务助手"));
  EXPECT_EQ(asked, "证书服务助手");
  EXPECT_FALSE(second.RequestRaise("another title"));
  EXPECT_FALSE(second.RequestRaise("two\nlines"));
  first.StopListening();
}

TEST_F(SingleInstanceTest, RaiseRequestWithNobodyListeningGivesUp) {
  SingleInstance first("Sarvenet");
  ASSERT_EQ(first.Acquire(), AcquireResult::First);
  SingleInstance second("Sarvenet");
  // With nobody listening, the request gives up within its 200 ms limit and returns false.
  EXPECT_FALSE(second.RequestRaise("证书服务助手", 200));
}

// A regular file written at the socket path before anyone listens must not stop Listen. The
// listener replaces it, and a request from the object that wrote it then succeeds.
TEST_F(SingleInstanceTest, StaleSocketOfAnAbruptEndIsReplaced) {
  SingleInstance probe("Sarvenet");
  testenv::WriteFile(probe.SocketPath(), "left over");
  SingleInstance first("Sarvenet");
  ASSERT_EQ(first.Acquire(), AcquireResult::First);
  ASSERT_TRUE(first.Listen([](const std::string&) { return true; }));
  EXPECT_TRUE(probe.RequestRaise("x"));
  first.StopListening();
}

}  // namespace
