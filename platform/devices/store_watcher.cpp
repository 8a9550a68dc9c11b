/*
 * Watches the store's usb folder through a non-blocking inotify descriptor. A caller polls Fd()
 * and calls Dispatch when it is readable. Dispatch drains every queued record. A name created or
 * moved in is reported as an arrival, and one deleted or moved out as a removal, but only when
 * InterfaceNameOfEntry accepts it.
 */
#include "platform/devices/store_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/paths.h"

namespace platform::devices {
namespace {

// Accepts either case. Returns false, with `out` untouched, when fewer than four characters remain
// or one is not a hex digit.
bool Hex4(const std::string& s, size_t at, uint16_t& out) {
  if (s.size() < at + 4) return false;
  unsigned v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 16 +
        static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(s[i]))
                                  ? s[i] - '0'
                                  : std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10);
  }
  out = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

StoreWatcher::~StoreWatcher() {
  if (fd_ >= 0) close(fd_);
}

bool StoreWatcher::Open(const std::string& storeFolder) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  std::string usb = paths::Join(storeFolder, "usb");
  if (!paths::MakeDirs(usb)) return false;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  if (inotify_add_watch(fd_, usb.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) <
      0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

std::string StoreWatcher::InterfaceNameOfEntry(const std::string& entry) {
  // vid_XXXX&pid_YYYY#SERIAL
  uint16_t vid = 0, pid = 0;
  // Fixed offsets: "vid_" at 0, hex at 4, "&pid_" at 8, hex at 13, '#' at 17, serial from 18. The
  // size test demands at least one serial character, so "vid_5448&pid_0003#A1" gives serial "A1".
  if (entry.size() < 19 || entry.compare(0, 4, "vid_") != 0 || entry.compare(8, 5, "&pid_") != 0 ||
      entry[17] != '#' || !Hex4(entry, 4, vid) || !Hex4(entry, 13, pid))
    return {};
  std::string serial = entry.substr(18);
  // A serial holding '#' or anything other than letters, digits, '-' and '_' is refused.
  for (char c : serial)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return {};
  return InterfaceName(vid, pid, serial);
}

void StoreWatcher::Dispatch(const DeviceCallback& callback) {
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // On the non-blocking descriptor, read fails once the queue is empty, and that ends the loop.
    if (n <= 0) return;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(p);
      // Each record is its header plus `len` name bytes, so the next record starts right after
      // them.
      p += sizeof(struct inotify_event) + ev->len;
      if (ev->len == 0 || (ev->mask & IN_ISDIR)) continue;
      std::string name = InterfaceNameOfEntry(ev->name);
      if (name.empty()) continue;
      bool arrival = ev->mask & (IN_CREATE | IN_MOVED_TO);
      callback(arrival ? DeviceEvent::kArrival : DeviceEvent::kRemoval, name);
    }
  }
}

}  // namespace platform::devices
