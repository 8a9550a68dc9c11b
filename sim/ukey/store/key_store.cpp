#include "sim/ukey/store/key_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/paths.h"
#include "sim/ukey/store/key_codec.h"

namespace ukey::store {
namespace {

thread_local std::string g_lastError;

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtimeNs = 0;
  time_t mtime = 0;
  bool operator==(const Stamp&) const = default;
};

// An open descriptor of the record file a cached key was read from. Holding
// it keeps that file's inode in use: records are replaced by rename, and a
// file system hands a freed inode number to the next new file at once, so a
// record replaced twice within one clock tick could otherwise come back with
// the cached one's inode, size and time, and be taken for it.
class HeldFile {
 public:
  explicit HeldFile(int fd) : fd_(fd) {}
  ~HeldFile() {
    if (fd_ >= 0) close(fd_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct Cached {
  Stamp stamp;
  std::shared_ptr<const Key> key;
  std::shared_ptr<HeldFile> file;
};

std::mutex g_cacheMutex;
std::map<std::string, Cached>& Cache() {
  static auto* cache = new std::map<std::string, Cached>();
  return *cache;
}

Stamp StampOfStat(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_nsec, st.st_mtim.tv_sec};
}

// The stamp of the name itself: a record replaced by a link is not taken for
// the file the link points to.
bool StampOf(const std::string& path, Stamp& s) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  s = StampOfStat(st);
  return true;
}

bool ReadAll(int fd, std::string& data, size_t limit);

// Opens `path` for reading only if it is a regular file: a FIFO, a device, a
// directory or a link in its place is refused at once, never waited on
// (O_NONBLOCK keeps the open of a FIFO from waiting for a writer). -1 with
// `error` set otherwise.
int OpenRegular(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    error = errno == ELOOP ? "is a link, not a file" : "cannot be opened";
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "is not a regular file";
    return -1;
  }
  // Reads of the file itself wait as reads of any file do.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Holds the key's flock for one operation.
class KeyLock {
 public:
  KeyLock(const std::string& dir, bool exclusive) {
    fd_ = open((dir + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    }
  }
  ~KeyLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Loads the record (from the cache when unchanged). Caller holds the lock.
uint32_t Load(const std::string& dir, std::shared_ptr<const Key>& out) {
  std::string path = dir + "/key.rec";
  Stamp stamp;
  if (!StampOf(path, stamp)) return kStoreMissing;
  {
    std::lock_guard<std::mutex> g(g_cacheMutex);
    auto it = Cache().find(path);
    if (it != Cache().end() && it->second.stamp == stamp) {
      out = it->second.key;
      return 0;
    }
  }
  // The stamp cached is the one of the file actually read, taken from the
  // open descriptor.
  std::string why;
  auto file = std::make_shared<HeldFile>(OpenRegular(path, why));
  if (file->fd() < 0) {
    g_lastError = path + " " + why;
    return kStoreDamaged;
  }
  struct stat st;
  std::string text;
  if (fstat(file->fd(), &st) != 0 || !ReadAll(file->fd(), text, 16u << 20)) {
    g_lastError = "cannot read " + path;
    return kStoreDamaged;
  }
  auto key = std::make_shared<Key>();
  std::string error;
  if (!DecodeKey(text, *key, error)) {
    g_lastError = path + ": " + error;
    return kStoreDamaged;
  }
  // The serial names the key's folder and its usb entry: a record whose
  // serial is not its folder's name is damaged, whatever else it holds.
  if (dir.size() < key->serial.size() + 1 || !KeyStore::ValidSerial(key->serial) ||
      dir.compare(dir.size() - key->serial.size() - 1, std::string::npos, "/" + key->serial) != 0) {
    g_lastError = path + ": the serial number is not the key's folder";
    return kStoreDamaged;
  }
  {
    std::lock_guard<std::mutex> g(g_cacheMutex);
    Cache()[path] = {StampOfStat(st), key, file};
  }
  out = key;
  return 0;
}

uint32_t Save(const std::string& dir, Key& key) {
  ++key.generation;
  std::string path = dir + "/key.rec";
  if (!WriteFileAtomic(path, EncodeKey(key))) {
    g_lastError = "cannot write " + path;
    return kStoreDamaged;
  }
  // Nobody else replaces the record while the caller holds the lock, so the
  // file opened here is the one just written.
  auto file = std::make_shared<HeldFile>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  std::lock_guard<std::mutex> g(g_cacheMutex);
  if (file->fd() >= 0 && fstat(file->fd(), &st) == 0)
    Cache()[path] = {StampOfStat(st), std::make_shared<const Key>(key), file};
  else
    Cache().erase(path);
  return 0;
}

bool ReadAll(int fd, std::string& data, size_t limit) {
  data.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > limit) return false;
  }
}

std::string Hex4(uint16_t v) {
  static const char* d = "0123456789abcdef";
  return {d[v >> 12], d[(v >> 8) & 15], d[(v >> 4) & 15], d[v & 15]};
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& data, size_t limit) {
  std::string why;
  int fd = OpenRegular(path, why);
  if (fd < 0) return false;
  bool ok = ReadAll(fd, data, limit);
  close(fd);
  return ok;
}

bool WriteFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  size_t slash = path.rfind('/');
  int dfd = open(slash == std::string::npos ? "." : path.substr(0, slash).c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

KeyStore::KeyStore(std::string root) : root_(std::move(root)) {}

std::string KeyStore::DefaultRoot() {
  const char* env = std::getenv("ORVA_UKEY_STORE");
  if (env && *env) return env;
  return platform::paths::Join(platform::paths::OrvaRoot(), "ukeys");
}

bool KeyStore::ValidSerial(const std::string& s) {
  // "usb" is the folder of plug entries.
  if (s.empty() || s.size() > 31 || s == "usb") return false;
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

std::string KeyStore::KeyDir(const std::string& serial) const {
  return root_ + "/" + serial;
}

std::vector<std::string> KeyStore::Serials() const {
  std::vector<std::string> out;
  DIR* d = opendir(root_.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!ValidSerial(name)) continue;
    if (platform::paths::FileExists(KeyDir(name) + "/lock")) out.push_back(name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

uint32_t KeyStore::Snapshot(const std::string& serial, std::shared_ptr<const Key>& out) const {
  if (!ValidSerial(serial)) return kStoreMissing;
  std::string dir = KeyDir(serial);
  KeyLock lock(dir, false);
  if (!lock.Held()) return kStoreMissing;
  return Load(dir, out);
}

uint32_t KeyStore::Read(const std::string& serial,
                        const std::function<uint32_t(const Key&)>& fn) const {
  std::shared_ptr<const Key> key;
  if (!ValidSerial(serial)) return kStoreMissing;
  std::string dir = KeyDir(serial);
  KeyLock lock(dir, false);
  if (!lock.Held()) return kStoreMissing;
  if (uint32_t rc = Load(dir, key)) return rc;
  return fn(*key);
}

uint32_t KeyStore::Modify(const std::string& serial,
                          const std::function<uint32_t(Key&, bool&)>& fn) const {
  if (!ValidSerial(serial)) return kStoreMissing;
  std::string dir = KeyDir(serial);
  KeyLock lock(dir, true);
  if (!lock.Held()) return kStoreMissing;
  std::shared_ptr<const Key> current;
  if (uint32_t rc = Load(dir, current)) return rc;
  Key copy = *current;
  bool saveAnyway = false;
  uint32_t rc = fn(copy, saveAnyway);
  if (rc == 0 || saveAnyway) {
    if (uint32_t s = Save(dir, copy)) return s;
  }
  return rc;
}

bool KeyStore::Create(Key key, std::string& error) const {
  if (!ValidSerial(key.serial)) {
    error = "invalid serial number \"" + key.serial + "\"";
    return false;
  }
  if (!platform::paths::MakeDirs(root_)) {
    error = "cannot create " + root_;
    return false;
  }
  std::string dir = KeyDir(key.serial);
  if (mkdir(dir.c_str(), 0700) != 0) {
    error =
        errno == EEXIST ? "a key with serial " + key.serial + " exists" : "cannot create " + dir;
    return false;
  }
  // The record goes in before the lock file: a key without a lock file is
  // not listed, so nobody sees a half-made key. A key that cannot be made
  // whole leaves nothing, so its serial can be used again.
  auto undo = [&dir] {
    unlink((dir + "/key.rec").c_str());
    unlink((dir + "/key.rec.tmp").c_str());
    rmdir(dir.c_str());
  };
  if (Save(dir, key) != 0) {
    undo();
    error = "cannot write the key record";
    return false;
  }
  int fd = open((dir + "/lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    undo();
    error = "cannot create the lock file";
    return false;
  }
  close(fd);
  WriteFileAtomic(root_ + "/.last", key.serial + "\n");
  return true;
}

bool KeyStore::Remove(const std::string& serial, std::string& error) const {
  std::string dir = KeyDir(serial);
  if (!ValidSerial(serial) || !platform::paths::FileExists(dir + "/lock")) {
    error = "no key " + serial;
    return false;
  }
  {
    // A damaged record is removed too: the usb entry is found by its serial.
    KeyLock lock(dir, true);
    for (const auto& entry : UsbEntriesOf(serial)) unlink((root_ + "/usb/" + entry).c_str());
    unlink((dir + "/lock").c_str());
    unlink((dir + "/key.rec").c_str());
    {
      std::lock_guard<std::mutex> g(g_cacheMutex);
      Cache().erase(dir + "/key.rec");
    }
    unlink((dir + "/key.rec.tmp").c_str());
    unlink((dir + "/devlock").c_str());
  }
  if (rmdir(dir.c_str()) != 0) {
    error = "cannot remove " + dir;
    return false;
  }
  return true;
}

std::string KeyStore::UsbEntryName(const Key& key) {
  return "vid_" + Hex4(key.vendorId) + "&pid_" + Hex4(key.productId) + "#" + key.serial;
}

bool KeyStore::UsbIdsOf(const std::string& entry, uint16_t& vendorId, uint16_t& productId) {
  unsigned vid = 0, pid = 0;
  int used = 0;
  if (std::sscanf(entry.c_str(), "vid_%4x&pid_%4x#%n", &vid, &pid, &used) != 2 || used != 18)
    return false;
  vendorId = static_cast<uint16_t>(vid);
  productId = static_cast<uint16_t>(pid);
  return true;
}

std::vector<std::string> KeyStore::UsbEntriesOf(const std::string& serial) const {
  std::vector<std::string> out;
  std::string suffix = "#" + serial;
  if (DIR* d = opendir((root_ + "/usb").c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(name);
    }
    closedir(d);
  }
  return out;
}

uint32_t KeyStore::SetPresent(const std::string& serial, bool present) const {
  std::string usb = root_ + "/usb";
  platform::paths::MakeDirs(usb);
  // The entry changes under the key's lock, so that plugging and pulling at
  // once cannot leave the entry and the flag disagreeing.
  return Modify(serial, [&](Key& k, bool&) -> uint32_t {
    if (present && !k.present) ++k.insertions;
    k.present = present;
    std::string path = usb + "/" + UsbEntryName(k);
    if (present) {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) return kStoreDamaged;
      close(fd);
    } else {
      unlink(path.c_str());
    }
    return 0;
  });
}

std::string KeyStore::LastCreated() const {
  std::string s;
  if (!ReadWholeFile(root_ + "/.last", s, 64)) return {};
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return ValidSerial(s) && platform::paths::FileExists(KeyDir(s) + "/lock") ? s : std::string();
}

std::string KeyStore::LastError() {
  return g_lastError;
}

}  // namespace ukey::store
