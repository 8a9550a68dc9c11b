// One running copy of a program per user: a named lock and a local socket
// through which a second copy asks the first to bring its window forward.
//
// The lock is a file locked with flock in $XDG_RUNTIME_DIR (the user's
// session folder), else in the user's data root (ORVA_ROOT, by default
// ~/.local/share/orva), never in the shared temporary folder.
// Its name carries the program's name and a short digest of the data root
// ORVA_ROOT, because a data root stands for one machine's drive C: two runs
// over different roots (a demo beside the tests) are different machines and
// must not see each other. The lock goes with the process, however it ends.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace platform::instance {

enum class AcquireResult {
  First,           // this process holds the lock now
  AlreadyRunning,  // another process holds it
  Failed,          // the lock could not be made
};

// The folder the locks and sockets live in (see above).
std::string RuntimeFolder();

class SingleInstance {
 public:
  explicit SingleInstance(std::string name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  AcquireResult Acquire();
  bool Held() const { return lockFd_ >= 0; }
  // Why the last Acquire failed, in words; empty after success.
  const std::string& LastError() const { return lastError_; }

  // First copy: answers raise requests on a thread of its own. `onRaise`
  // gets the window title the second copy looks for and returns whether a
  // window was found and raised. False when the socket cannot be set up.
  bool Listen(std::function<bool(const std::string& title)> onRaise);
  // Stops answering (joins the listener thread).
  void StopListening();

  // Second copy: asks the first copy to raise its window titled `title`.
  // True when the first copy found and raised it; false when it did not or
  // could not be reached within `timeoutMs`.
  bool RequestRaise(const std::string& title, int timeoutMs = 3000);

  const std::string& LockPath() const { return lockPath_; }
  const std::string& SocketPath() const { return socketPath_; }

 private:
  void Serve();

  std::string name_;
  std::string lockPath_;
  std::string socketPath_;
  std::string lastError_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::thread listener_;
  std::function<bool(const std::string&)> onRaise_;
};

}  // namespace platform::instance
