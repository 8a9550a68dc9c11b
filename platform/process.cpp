#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace platform::process {
namespace {

std::string Basename(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The executable's file name: the target of /proc/<pid>/exe when readable,
// else argv[0] of the command line (processes of other users).
std::string ExecutableName(const std::string& procDir) {
  char buffer[4096];
  ssize_t n = readlink((procDir + "/exe").c_str(), buffer, sizeof(buffer) - 1);
  if (n > 0) {
    std::string target(buffer, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
      target.resize(target.size() - deleted.size());
    return Basename(target);
  }
  int fd = open((procDir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  n = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  if (n <= 0) return {};
  buffer[n] = 0;
  return Basename(std::string(buffer));
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(cur);
  return words;
}

bool IsExecutableFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::string Resolve(std::string program) {
  if (program.find('/') != std::string::npos || program.find('\\') != std::string::npos) {
    std::string host = paths::HostPath(program);
    if (IsExecutableFile(host)) return host;
    if (host.size() > 4 && host.compare(host.size() - 4, 4, ".exe") == 0) {
      host.resize(host.size() - 4);
      if (IsExecutableFile(host)) return host;
    }
    return {};
  }
  std::vector<std::string> names{program};
  if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0)
    names.insert(names.begin(), program.substr(0, program.size() - 4));
  std::vector<std::string> folders{paths::InstallDir()};
  const char* pathEnv = std::getenv("PATH");
  std::string path = pathEnv ? pathEnv : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    if (colon > start) folders.push_back(path.substr(start, colon - start));
    start = colon + 1;
  }
  for (auto& folder : folders)
    for (auto& name : names) {
      std::string candidate = paths::Join(folder, name);
      if (IsExecutableFile(candidate)) return candidate;
    }
  return {};
}

}  // namespace

bool Snapshot(std::vector<ProcessEntry>& out) {
  out.clear();
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || !end || *end != 0) continue;
    std::string name = ExecutableName(std::string("/proc/") + e->d_name);
    if (name.empty()) continue;
    out.push_back({static_cast<int>(pid), SuiteName(name)});
  }
  closedir(dir);
  return true;
}

std::string SuiteName(const std::string& fileName) {
  if (fileName.size() > 4 && fileName.compare(fileName.size() - 4, 4, ".exe") == 0) return fileName;
  return fileName + ".exe";
}

bool Terminate(int pid) {
  if (pid <= 0) return false;
  return kill(pid, SIGKILL) == 0;
}

int StartDetached(const std::string& program, const std::vector<std::string>& args) {
  std::string exe = Resolve(program);
  if (exe.empty()) return -1;
  std::vector<std::string> argvStore{exe};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The grandchild runs the program so that it is never our zombie. One pipe
  // carries its pid; the other stays silent until exec succeeds (it closes on
  // exec) and carries errno when exec fails, so the caller learns both and
  // a snapshot taken after the return already shows the program.
  int pidPipe[2], execPipe[2];
  if (pipe2(pidPipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    close(pidPipe[0]);
    close(pidPipe[1]);
    return -1;
  }
  pid_t child = fork();
  if (child < 0) {
    for (int fd : {pidPipe[0], pidPipe[1], execPipe[0], execPipe[1]}) close(fd);
    return -1;
  }
  if (child == 0) {
    setsid();
    pid_t grand = fork();
    if (grand < 0) _exit(1);
    if (grand > 0) {
      int32_t value = grand;
      (void)!write(pidPipe[1], &value, sizeof(value));
      _exit(0);
    }
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      if (devnull > 2) close(devnull);
    }
    // The program gets none of our other descriptors, as a program started
    // by the platform inherits no handles: a listening socket or a lock held
    // here must not live on in it after we close ours. Marked close-on-exec
    // rather than closed, so that the exec pipe still reports a failed exec.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    signal(SIGPIPE, SIG_DFL);
    execv(exe.c_str(), argv.data());
    int32_t error = errno;
    (void)!write(execPipe[1], &error, sizeof(error));
    _exit(127);
  }
  close(pidPipe[1]);
  close(execPipe[1]);
  int32_t grand = -1;
  ssize_t n;
  do {
    n = read(pidPipe[0], &grand, sizeof(grand));
  } while (n < 0 && errno == EINTR);
  close(pidPipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int32_t execError = 0;
  ssize_t e = 0;
  if (n == sizeof(grand)) {
    do {
      e = read(execPipe[0], &execError, sizeof(execError));
    } while (e < 0 && errno == EINTR);
  }
  close(execPipe[0]);
  return n == sizeof(grand) && e == 0 ? grand : -1;
}

int StartHidden(const std::string& commandLine) {
  auto words = SplitCommandLine(commandLine);
  if (words.empty()) return -1;
  std::string program = words.front();
  words.erase(words.begin());
  return StartDetached(program, words);
}

int CurrentPid() { return static_cast<int>(getpid()); }

void UnsetEnvironment(const std::string& name) {
  unsetenv(name.c_str());
}

}  // namespace platform::process
