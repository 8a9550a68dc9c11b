/*
 * Implements the registry calls on top of the hive files, with nothing kept between calls. Each
 * call first checks its key path with Split. A read goes through Read: Load, then Find, then a
 * lambda on the found key. A change goes through Modify: take the root's write lock, Load, run a
 * lambda that reports whether it changed anything, then Save. Failures return a result code and
 * leave their reason in a per-thread string that LastError returns.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry/hive.h"

namespace platform::registry {
namespace {

// The reason is per thread, so one thread's failure never replaces another's. Only Fail sets it,
// so a successful call leaves the previous reason in place.
thread_local std::string t_lastError;

// Records the reason and passes the code through, so each failure site is a single return.
int Fail(int code, std::string why) {
  t_lastError = std::move(why);
  return code;
}

// errno must be read before anything else can change it, which is why callers take this before
// calling close.
std::string SystemError() {
  return std::strerror(errno);
}

std::string HiveFolder() {
  return paths::Join(paths::OrvaRoot(), "registry");
}

// Builds the full name used in messages: the root alone for the empty path, otherwise root and
// path joined by a backslash, e.g. HKEY_USERS\A\B.
std::string Where(Root root, std::string_view key) {
  std::string where = RootName(root);
  if (!key.empty()) where += "\\" + std::string(key);
  return where;
}

// The parts of a key path; the empty path is the root itself.
int Split(std::string_view key, std::vector<std::string_view>& parts) {
  // "A\\B" gives {"A","B"}. "\\A", "A\\" and "A\\\\B" contain an empty part and are refused. The
  // parts are views into `key`, so `key` must outlive them.
  parts.clear();
  if (key.empty()) return kOk;
  size_t at = 0;
  while (true) {
    size_t end = key.find('\\', at);
    std::string_view part = key.substr(at, end == std::string_view::npos ? end : end - at);
    if (part.empty() || part.size() > kMaxKeyNameLength)
      return Fail(kBadName, "the key path \"" + std::string(key) +
                                "\" has an empty part or one longer than " +
                                std::to_string(kMaxKeyNameLength) + " characters");
    parts.push_back(part);
    // The depth is checked after each push, so part kMaxKeyDepth+1 fails before the rest of the
    // path is scanned.
    if (parts.size() > kMaxKeyDepth)
      return Fail(kBadName, "the key path \"" + std::string(key) + "\" is deeper than " +
                                std::to_string(kMaxKeyDepth) + " keys");
    if (end == std::string_view::npos) return kOk;
    at = end + 1;
  }
}

// Follows the parts down by folded name. Returns nullptr when any part is missing, and `top`
// itself when there are no parts.
const hive::Key* Find(const hive::Key& top, const std::vector<std::string_view>& parts) {
  const hive::Key* key = &top;
  for (std::string_view part : parts) {
    auto it = key->subkeys.find(hive::Fold(part));
    if (it == key->subkeys.end()) return nullptr;
    key = it->second.second.get();
  }
  return key;
}

// Shares the lookup with the const overload. The cast only removes a const that was added here,
// since `top` is non-const.
hive::Key* Find(hive::Key& top, const std::vector<std::string_view>& parts) {
  return const_cast<hive::Key*>(Find(static_cast<const hive::Key&>(top), parts));
}

// The root's tree as its file holds it now; a missing file is an empty root.
int Load(Root root, hive::Key& tree) {
  const std::string path = HiveFile(root);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing hive counts as an empty root: `tree` is returned as given, and callers pass it
    // empty.
    if (errno == ENOENT) return kOk;
    return Fail(kIoFailure, "the registry hive " + path + " cannot be opened: " + SystemError());
  }
  auto tooLarge = [&](const std::string& size) {
    return Fail(kTooLarge, "the registry hive " + path + " is " + size +
                               " bytes, over the limit of " + std::to_string(kMaxHiveBytes) +
                               "; it was not read");
  };
  struct stat st;
  if (fstat(fd, &st) != 0) {
    std::string why = SystemError();
    close(fd);
    return Fail(kIoFailure, "the registry hive " + path + " cannot be read: " + why);
  }
  if (st.st_size > static_cast<off_t>(kMaxHiveBytes)) {
    close(fd);
    return tooLarge(std::to_string(st.st_size));
  }
  // Never more than the limit and one byte, whatever the file claims.
  std::string text(kMaxHiveBytes + 1, '\0');
  // The buffer is one byte over the limit, so a file that grew after fstat trips the `got >
  // kMaxHiveBytes` check instead of being cut short.
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd, text.data() + got, text.size() - got);
    // A read interrupted by a signal is retried, a short read just continues, and 0 means end of
    // file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = SystemError();
      close(fd);
      return Fail(kIoFailure, "the registry hive " + path + " cannot be read: " + why);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > kMaxHiveBytes) return tooLarge("more than " + std::to_string(kMaxHiveBytes));
  text.resize(got);
  std::string why;
  // When parsing fails, Modify returns before Save, so a damaged hive is never replaced.
  if (!hive::Parse(text, root, tree, why))
    return Fail(kDamagedHive, "the registry hive " + path + " is damaged (" + why +
                                  "); it is left as it is");
  return kOk;
}

int Save(Root root, const hive::Key& tree) {
  const std::string path = HiveFile(root);
  std::string text = hive::Write(root, tree);
  // The size is checked on the text to be written, before the file is opened, so an over-large
  // change leaves the old hive as it was.
  if (text.size() > kMaxHiveBytes)
    return Fail(kTooLarge, "the change would make the registry hive " + path + " " +
                               std::to_string(text.size()) + " bytes, over the limit of " +
                               std::to_string(kMaxHiveBytes) + "; nothing was written");
  files::FileReplacement file(path, 0600);
  if (!file.IsOpen() || !file.Write(text) || !file.Commit())
    return Fail(kIoFailure, "the registry hive " + path + " cannot be written: " + SystemError());
  return kOk;
}

// Held around every read-modify-write of one root, so that writers in other
// processes (or threads) wait instead of overwriting each other's change. The
// lock is on a file of its own: the hive file itself is replaced by a rename,
// which would leave a lock on the old one behind.
class WriteLock {
 public:
  // Makes the folder first so the lock file can be created on a first write. The lock file is
  // opened without following a symlink, and flock is retried when a signal interrupts the wait. On
  // failure, fd_ stays -1 and the reason is kept in why_.
  explicit WriteLock(Root root) {
    paths::MakeDirs(HiveFolder());
    std::string path = paths::Join(HiveFolder(), std::string(RootName(root)) + ".lock");
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      why_ = path + " cannot be opened: " + SystemError();
      return;
    }
    int rc;
    do {
      rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      why_ = path + " cannot be locked: " + SystemError();
      close(fd_);
      fd_ = -1;
    }
  }
  // Closing the descriptor releases the flock.
  ~WriteLock() {
    if (fd_ >= 0) close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  bool held() const { return fd_ >= 0; }
  const std::string& why() const { return why_; }

 private:
  int fd_ = -1;
  std::string why_;
};

// Runs `change(tree, changed)` on the root's tree under the write lock and
// writes the tree back when it succeeded and says it changed something.
template <typename Change>
int Modify(Root root, Change change) {
  // The lock is taken before Load and held until Save returns, so each change applies to the
  // newest file. An unchanged tree is not written: CreateKey on an existing key leaves the file,
  // or its absence, as it was.
  WriteLock lock(root);
  if (!lock.held()) return Fail(kIoFailure, "the registry lock " + lock.why());
  hive::Key tree;
  int rc = Load(root, tree);
  if (rc != kOk) return rc;
  bool changed = false;
  rc = change(tree, changed);
  if (rc != kOk || !changed) return rc;
  return Save(root, tree);
}

// Runs `use(key)` on an existing key of the root as its file holds it now.
template <typename Use>
int Read(Root root, std::string_view key, Use use) {
  // Path errors are reported before any file is read. No lock is taken for reads.
  std::vector<std::string_view> parts;
  int rc = Split(key, parts);
  if (rc != kOk) return rc;
  hive::Key tree;
  rc = Load(root, tree);
  if (rc != kOk) return rc;
  const hive::Key* found = Find(tree, parts);
  if (!found) return Fail(kNotFound, "there is no key " + Where(root, key));
  return use(*found);
}

int NoValue(Root root, std::string_view key, std::string_view name) {
  return Fail(kNotFound, "the key " + Where(root, key) + " has no value \"" + std::string(name) +
                             "\"");
}

// Returns the data size in bytes: 4 for a Dword, the byte length for text, or the byte count for
// Binary.
size_t DataSize(const Value& value) {
  switch (value.type()) {
    case ValueType::kDword:
      return sizeof(uint32_t);
    case ValueType::kString:
      return value.text().size();
    case ValueType::kBinary:
      return value.bytes().size();
  }
  return 0;
}

}  // namespace

// On a type mismatch these accessors return 0 or a static empty object; they never throw.
uint32_t Value::dword() const {
  const uint32_t* v = std::get_if<uint32_t>(&data_);
  return v ? *v : 0;
}

const std::string& Value::text() const {
  static const std::string empty;
  const std::string* v = std::get_if<std::string>(&data_);
  return v ? *v : empty;
}

const std::vector<uint8_t>& Value::bytes() const {
  static const std::vector<uint8_t> empty;
  const std::vector<uint8_t>* v = std::get_if<std::vector<uint8_t>>(&data_);
  return v ? *v : empty;
}

std::optional<Root> ParseRoot(std::string_view name) {
  // Matching uses folded names, so "hkcu", "HKCU" and "Hkey_Current_User" all give kCurrentUser.
  // Any other name gives nullopt.
  const std::string folded = hive::Fold(name);
  static const struct {
    const char* shortName;
    Root root;
  } kRoots[] = {{"hkcr", Root::kClassesRoot},
                {"hkcu", Root::kCurrentUser},
                {"hklm", Root::kLocalMachine},
                {"hku", Root::kUsers}};
  for (const auto& r : kRoots)
    if (folded == r.shortName || folded == hive::Fold(RootName(r.root))) return r.root;
  return std::nullopt;
}

const char* RootName(Root root) {
  switch (root) {
    case Root::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Root::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case Root::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Root::kUsers:
      return "HKEY_USERS";
  }
  return "";
}

std::string HiveFile(Root root) {
  return paths::Join(HiveFolder(), std::string(RootName(root)) + ".json");
}

std::string LastError() {
  return t_lastError;
}

int CreateKey(Root root, std::string_view key) {
  std::vector<std::string_view> parts;
  int rc = Split(key, parts);
  if (rc != kOk) return rc;
  return Modify(root, [&](hive::Key& tree, bool& changed) {
    hive::Key* at = &tree;
    for (std::string_view part : parts) {
      // try_emplace with an empty pointer leaves an existing subtree untouched. Only a newly added
      // level gets a fresh key and counts as a change. With A present, "A\\B" adds only B,
      // followed by one save.
      auto [it, added] =
          at->subkeys.try_emplace(hive::Fold(part), std::string(part), std::unique_ptr<hive::Key>());
      if (added) {
        it->second.second = std::make_unique<hive::Key>();
        changed = true;
      }
      at = it->second.second.get();
    }
    return kOk;
  });
}

int OpenKey(Root root, std::string_view key) {
  return Read(root, key, [](const hive::Key&) { return kOk; });
}

int DeleteKey(Root root, std::string_view key) {
  std::vector<std::string_view> parts;
  int rc = Split(key, parts);
  if (rc != kOk) return rc;
  // Deleting the root is refused before locking, so the attempt takes no lock and reads no file.
  if (parts.empty()) return Fail(kBadName, std::string("the root ") + RootName(root) +
                                               " itself cannot be deleted");
  std::string_view last = parts.back();
  parts.pop_back();
  return Modify(root, [&](hive::Key& tree, bool& changed) {
    hive::Key* parent = Find(tree, parts);
    // Erasing the entry frees its whole subtree through the unique_ptr, removing every key and
    // value below it.
    if (!parent || parent->subkeys.erase(hive::Fold(last)) == 0)
      return Fail(kNotFound, "there is no key " + Where(root, key));
    changed = true;
    return kOk;
  });
}

int SetValue(Root root, std::string_view key, std::string_view name, const Value& value) {
  std::vector<std::string_view> parts;
  int rc = Split(key, parts);
  if (rc != kOk) return rc;
  // Size is checked before locking, so an over-large value is refused without reading the hive.
  if (DataSize(value) > kMaxValueBytes)
    return Fail(kTooLarge, "the value \"" + std::string(name) + "\" of " + Where(root, key) +
                               " would hold " + std::to_string(DataSize(value)) +
                               " bytes, over the limit of " + std::to_string(kMaxValueBytes));
  return Modify(root, [&](hive::Key& tree, bool& changed) {
    hive::Key* at = Find(tree, parts);
    if (!at) return Fail(kNotFound, "there is no key " + Where(root, key));
    // A value set again under another spelling keeps its first one.
    auto [it, added] = at->values.try_emplace(hive::Fold(name), std::string(name), value);
    // == compares both type and data, so a Dword 0 and an empty String differ. Setting a value
    // equal to the stored one writes nothing.
    if (added || !(it->second.second == value)) {
      it->second.second = value;
      changed = true;
    }
    return kOk;
  });
}

int GetValue(Root root, std::string_view key, std::string_view name, Value& value) {
  return Read(root, key, [&](const hive::Key& at) {
    auto it = at.values.find(hive::Fold(name));
    // On any failure, `value` keeps what it held before the call.
    if (it == at.values.end()) return NoValue(root, key, name);
    value = it->second.second;
    return kOk;
  });
}

int DeleteValue(Root root, std::string_view key, std::string_view name) {
  std::vector<std::string_view> parts;
  int rc = Split(key, parts);
  if (rc != kOk) return rc;
  return Modify(root, [&](hive::Key& tree, bool& changed) {
    hive::Key* at = Find(tree, parts);
    if (!at) return Fail(kNotFound, "there is no key " + Where(root, key));
    if (at->values.erase(hive::Fold(name)) == 0) return NoValue(root, key, name);
    changed = true;
    return kOk;
  });
}

int EnumSubkeys(Root root, std::string_view key, std::vector<std::string>& names) {
  // The list is cleared first, so a failed call leaves it empty. Names come in folded-name order,
  // each in its kept spelling.
  names.clear();
  return Read(root, key, [&](const hive::Key& at) {
    for (const auto& [folded, entry] : at.subkeys) names.push_back(entry.first);
    return kOk;
  });
}

int EnumValues(Root root, std::string_view key,
               std::vector<std::pair<std::string, Value>>& values) {
  // Cleared likewise; each (spelling, value) pair is copied in folded-name order.
  values.clear();
  return Read(root, key, [&](const hive::Key& at) {
    for (const auto& [folded, entry] : at.values) values.push_back(entry);
    return kOk;
  });
}

}  // namespace platform::registry
