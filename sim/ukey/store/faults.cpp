#include "sim/ukey/store/faults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/paths.h"
#include "sim/ukey/store/key_store.h"

namespace ukey::store {
namespace {

class ListLock {
 public:
  explicit ListLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~ListLock() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};

std::vector<Fault> Parse(const std::string& text) {
  std::vector<Fault> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Fault f;
    std::string code, mode;
    if (!(fields >> f.function >> code >> mode)) continue;
    try {
      unsigned long v = std::stoul(code, nullptr, 0);
      if (v > 0xffffffffUL) continue;
      f.code = static_cast<uint32_t>(v);
    } catch (...) {
      continue;
    }
    f.once = mode == "once";
    out.push_back(f);
  }
  return out;
}

std::string Format(const std::vector<Fault>& faults) {
  std::ostringstream out;
  for (const auto& f : faults)
    out << f.function << " 0x" << std::hex << f.code << std::dec << " "
        << (f.once ? "once" : "always") << "\n";
  return out.str();
}

}  // namespace

FaultList::FaultList(std::string storeRoot)
    : path_(storeRoot + "/faults"), lockPath_(storeRoot + "/.faults.lock") {}

std::vector<Fault> FaultList::All() const {
  std::string text;
  if (!ReadWholeFile(path_, text, 1 << 20)) return {};
  return Parse(text);
}

bool FaultList::Add(const Fault& fault) {
  size_t slash = path_.rfind('/');
  platform::paths::MakeDirs(path_.substr(0, slash));
  ListLock lock(lockPath_);
  std::vector<Fault> faults = All();
  std::erase_if(faults, [&](const Fault& f) { return f.function == fault.function; });
  faults.push_back(fault);
  return WriteFileAtomic(path_, Format(faults));
}

bool FaultList::Clear(const std::string& function) {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) return true;
  ListLock lock(lockPath_);
  std::vector<Fault> faults = All();
  if (function.empty())
    faults.clear();
  else
    std::erase_if(faults, [&](const Fault& f) { return f.function == function; });
  if (faults.empty()) return unlink(path_.c_str()) == 0 || errno == ENOENT;
  return WriteFileAtomic(path_, Format(faults));
}

uint32_t FaultList::Take(const std::string& function) const {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) return 0;
  ListLock lock(lockPath_);
  std::vector<Fault> faults = All();
  for (size_t i = 0; i < faults.size(); ++i) {
    if (faults[i].function != function) continue;
    uint32_t code = faults[i].code;
    if (faults[i].once) {
      faults.erase(faults.begin() + static_cast<long>(i));
      if (faults.empty())
        unlink(path_.c_str());
      else
        WriteFileAtomic(path_, Format(faults));
    }
    return code;
  }
  return 0;
}

}  // namespace ukey::store
