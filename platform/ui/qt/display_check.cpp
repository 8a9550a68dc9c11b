/*
 * Decides, before Qt starts, whether a display server can be reached, filling `why` with a reason
 * when it cannot. Platform plugins other than xcb and Wayland need no server. Wayland is checked
 * by connecting to the compositor's socket; X by connecting to the local X socket, first in the
 * file system and then in the abstract namespace.
 */
#include "platform/ui/qt/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform::ui::qt {
namespace {

std::string Env(const char* name) {
  // An unset variable and an empty one are treated alike.
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Whether a local socket at `path` accepts a connection (the abstract
// namespace when the path starts with '@').
bool Connects(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Longer paths are refused, since sun_path needs no terminator here but must hold every byte.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  // The length covers exactly the path bytes, so an abstract name is not padded with zeros.
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  // A leading NUL selects the Linux abstract namespace.
  if (path[0] == '@') addr.sun_path[0] = '\0';
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool DisplayAvailable(std::string& why) {
  std::string platform = Env("QT_QPA_PLATFORM");
  // Only the part before ':' counts; "wayland-egl:x" gives "wayland-egl", which the prefix test
  // treats as Wayland.
  std::string name = platform.substr(0, platform.find(':'));
  if (!name.empty() && name != "xcb" && name != "wayland" && name.rfind("wayland", 0) != 0)
    return true;  // offscreen, minimal, vnc, eglfs, ...: no display server needed

  std::string wayland = Env("WAYLAND_DISPLAY");
  // Wayland is tried unless xcb is forced; a relative name is looked up under XDG_RUNTIME_DIR, and
  // on failure X is tried next.
  if (!wayland.empty() && name != "xcb") {
    std::string path = wayland[0] == '/' ? wayland : Env("XDG_RUNTIME_DIR") + "/" + wayland;
    if (Connects(path)) return true;
  }
  std::string display = Env("DISPLAY");
  if (!display.empty() && name != "wayland") {
    // Uses the last colon: ":1.0" gives host "" and number "1", while "unix:0" is local too.
    size_t colon = display.rfind(':');
    std::string host = colon == std::string::npos ? "" : display.substr(0, colon);
    std::string number = colon == std::string::npos ? "" : display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    // A display on another host is left to Qt to reach.
    if (!host.empty() && host != "unix") return true;
    std::string socketPath = "/tmp/.X11-unix/X" + number;
    if (!number.empty() && (Connects(socketPath) || Connects("@" + socketPath))) return true;
    why = "no X server answers on DISPLAY=" + display;
    return false;
  }
  // Reached when DISPLAY is empty or Wayland is forced and the compositor did not answer.
  if (!wayland.empty()) {
    why = "no Wayland compositor answers on WAYLAND_DISPLAY=" + wayland;
    return false;
  }
  why = "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)";
  return false;
}

}  // namespace platform::ui::qt
