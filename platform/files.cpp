#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::files {
namespace {

// Appends what is left to read from `fd` to `out`; false on a read error or
// when `out` would pass `limit` bytes (a file that grew while being read).
bool ReadAll(int fd, std::string& out, size_t limit) {
  char buffer[8192];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0 || out.size() + static_cast<size_t>(n) > limit) return false;
    out.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool AppendToFile(const std::string& path, std::string_view data) {
  // Never through a link, and readable by its owner only: logs live in the
  // temporary folder, which other users share here and may plant links in.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  return close(fd) == 0 && ok;
}

bool ReplaceFile(const std::string& path, std::string_view data) {
  FileReplacement file(path);
  return file.IsOpen() && file.Write(data) && file.Commit();
}

FileReplacement::FileReplacement(std::string path, unsigned mode, bool toDisk)
    : path_(std::move(path)), mode_(mode), toDisk_(toDisk) {
  struct stat st;
  bool exists = stat(path_.c_str(), &st) == 0;
  // A file nobody may write stands for the platform's read-only attribute,
  // which holds for every user; root passes access() whatever the mode says.
  if (exists && ((st.st_mode & 0222) == 0 || access(path_.c_str(), W_OK) != 0)) return;
  if (exists) mode_ = st.st_mode & 07777;
  temp_ = path_ + ".tmp" + std::to_string(getpid());
  // Made readable by its owner only until it is whole, then given its mode.
  fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

FileReplacement::~FileReplacement() {
  Discard();
}

void FileReplacement::Discard() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(temp_.c_str());
}

bool FileReplacement::Restart() {
  if (fd_ < 0) return false;
  failed_ = ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0;
  return !failed_;
}

bool FileReplacement::Write(std::string_view data) {
  if (fd_ < 0 || failed_) return false;
  if (!WriteAll(fd_, data)) failed_ = true;
  return !failed_;
}

bool FileReplacement::WriteFileContents(const std::string& sourcePath) {
  if (fd_ < 0 || failed_) return false;
  int in = open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = true;
  bool fallback = false;
  while (true) {
    ssize_t n = copy_file_range(in, nullptr, fd_, nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Across file systems or where the kernel cannot: read and write.
      fallback = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
      ok = fallback;
      break;
    }
  }
  if (fallback) {
    char buffer[64 * 1024];
    while (true) {
      ssize_t n = read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      if (!WriteAll(fd_, std::string_view(buffer, static_cast<size_t>(n)))) {
        ok = false;
        break;
      }
    }
  }
  close(in);
  if (!ok) failed_ = true;
  return ok;
}

bool FileReplacement::Commit() {
  if (fd_ < 0) return false;
  bool ok = !failed_ && fchmod(fd_, mode_) == 0 && (!toDisk_ || fsync(fd_) == 0);
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && rename(temp_.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) unlink(temp_.c_str());
  return ok;
}

MoveResult MoveFileOver(const std::string& from, const std::string& to) {
  struct stat source;
  if (lstat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode) ||
      access(from.c_str(), R_OK) != 0)
    return MoveResult::Refused;
  struct stat target;
  if (stat(to.c_str(), &target) == 0) {
    if ((target.st_mode & 0222) == 0 || access(to.c_str(), W_OK) != 0) return MoveResult::Refused;
    if (chmod(from.c_str(), target.st_mode & 07777) != 0) return MoveResult::Refused;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return MoveResult::Moved;
  return errno == EXDEV ? MoveResult::OtherFileSystem : MoveResult::Refused;
}

bool SyncFileSystem(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = syncfs(fd) == 0;
  close(fd);
  return ok;
}

bool ReadFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ReadAll(fd, out, SIZE_MAX);
  close(fd);
  return ok;
}

bool ReadRegularFile(const std::string& path, std::string& out, size_t limit) {
  out.clear();
  // Opened without waiting (a pipe's open would wait for a writer), then
  // refused unless it is a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) <= limit && ReadAll(fd, out, limit);
  close(fd);
  if (!ok) out.clear();
  return ok;
}

bool CanOpenForReading(const std::string& path) {
  return access(path.c_str(), R_OK) == 0;
}

}  // namespace platform::files
