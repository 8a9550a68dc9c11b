#include "platform/instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace platform::instance {
namespace {

constexpr size_t kMaxRequest = 4096;

std::string Digest(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  char buffer[9];
  std::snprintf(buffer, sizeof(buffer), "%08x", h);
  return buffer;
}

// Waits until `fd` is readable; false on time-out or error.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = poll(&p, 1, timeoutMs);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads one line (without its end) of at most kMaxRequest bytes.
bool ReadLine(int fd, std::string& line, int timeoutMs) {
  line.clear();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char c;
  while (line.size() < kMaxRequest) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0 || !WaitReadable(fd, left)) return false;
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  // Not the shared temporary folder: another user could make a file at the
  // predictable lock name there first and keep this user's copy from starting.
  return paths::OrvaRoot();
}

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {
  std::string base = "orva-" + name_ + "-" + Digest(paths::OrvaRoot());
  std::string folder = RuntimeFolder();
  lockPath_ = paths::Join(folder, base + ".lock");
  socketPath_ = paths::Join(folder, base + ".sock");
}

SingleInstance::~SingleInstance() {
  StopListening();
  if (lockFd_ >= 0) {
    // The socket belongs to the holder of the lock; remove it while we hold it.
    unlink(socketPath_.c_str());
    close(lockFd_);
  }
}

AcquireResult SingleInstance::Acquire() {
  if (lockFd_ >= 0) return AcquireResult::First;
  paths::MakeDirs(RuntimeFolder());
  // Never through a link: in a shared temporary folder another user could
  // plant one at this name, and the pid written below would then truncate
  // whatever file it points at.
  lastError_.clear();
  int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    lastError_ = std::strerror(errno);
    return AcquireResult::Failed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return AcquireResult::AlreadyRunning;
    lastError_ = std::strerror(err);
    return AcquireResult::Failed;
  }
  lockFd_ = fd;
  // The pid, for a person looking at the folder.
  if (ftruncate(fd, 0) == 0) {
    std::string pid = std::to_string(getpid()) + "\n";
    (void)!pwrite(fd, pid.data(), pid.size(), 0);
  }
  return AcquireResult::First;
}

bool SingleInstance::Listen(std::function<bool(const std::string&)> onRaise) {
  if (lockFd_ < 0 || listener_.joinable()) return false;
  sockaddr_un addr;
  if (!MakeAddress(socketPath_, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A socket left by a copy that ended abruptly: we hold the lock, so it is stale.
  unlink(socketPath_.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  chmod(socketPath_.c_str(), 0600);
  if (pipe2(wakeFds_, O_CLOEXEC) != 0) {
    close(fd);
    unlink(socketPath_.c_str());
    return false;
  }
  listenFd_ = fd;
  onRaise_ = std::move(onRaise);
  listener_ = std::thread([this] { Serve(); });
  return true;
}

void SingleInstance::StopListening() {
  if (!listener_.joinable()) return;
  (void)!write(wakeFds_[1], "x", 1);
  listener_.join();
  close(listenFd_);
  close(wakeFds_[0]);
  close(wakeFds_[1]);
  listenFd_ = -1;
  wakeFds_[0] = wakeFds_[1] = -1;
}

void SingleInstance::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string line;
    if (ReadLine(client, line, 2000)) {
      const std::string verb = "RAISE ";
      if (line.compare(0, verb.size(), verb) == 0) {
        bool raised = onRaise_ && onRaise_(line.substr(verb.size()));
        WriteAll(client, raised ? "RAISED\n" : "NOTFOUND\n");
      } else {
        WriteAll(client, "ERROR\n");
      }
    }
    close(client);
  }
}

bool SingleInstance::RequestRaise(const std::string& title, int timeoutMs) {
  if (title.find('\n') != std::string::npos || title.size() + 8 > kMaxRequest) return false;
  sockaddr_un addr;
  if (!MakeAddress(socketPath_, addr)) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The first copy may still be starting: try again until it listens.
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      std::string reply;
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      bool ok = WriteAll(fd, "RAISE " + title + "\n") && ReadLine(fd, reply, left > 0 ? left : 1) &&
                reply == "RAISED";
      close(fd);
      return ok;
    }
    close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(50 * 1000);
  }
}

}  // namespace platform::instance
