/*
 * Maps the suite's Windows-style paths onto host folders chosen by environment variables, and
 * offers small host path helpers. HostPath splits off the drive letter, keeps ".." within the
 * drive and places the rest under DriveRoot, which falls back to a folder under OrvaRoot. Join
 * supplies the separators throughout. IsInside checks containment by whole path components rather
 * than by string prefix.
 */
#include "platform/paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace platform::paths {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Drops every trailing '/' but keeps a lone "/", so "/data//" becomes "/data" and "/" stays "/".
std::string StripTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Splits at both '/' and '\\', drops empty and "." parts and lets ".." cancel the part before it;
// a ".." with nothing to cancel is kept, so "a/../../b" gives ["..", "b"].
std::vector<std::string> Components(std::string_view p) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : p) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  std::vector<std::string> out;
  for (auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else
        out.push_back(part);
      continue;
    }
    out.push_back(part);
  }
  return out;
}

}  // namespace

std::string OrvaRoot() {
  std::string root = Env("ORVA_ROOT");
  if (!root.empty()) return StripTrailingSlash(root);
  std::string xdg = Env("XDG_DATA_HOME");
  // Without XDG_DATA_HOME the root is $HOME/.local/share/orva, or /tmp/.local/share/orva when HOME
  // is unset too.
  if (xdg.empty()) {
    std::string home = Env("HOME");
    if (home.empty()) home = "/tmp";
    xdg = Join(home, ".local/share");
  }
  return Join(xdg, "orva");
}

std::string DriveRoot(char letter) {
  // The variable uses the upper-case letter and the folder the lower-case one: 'd' reads
  // ORVA_DRIVE_D, else <root>/drive_d.
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::string var = std::string("ORVA_DRIVE_") + upper;
  std::string root = Env(var.c_str());
  if (!root.empty()) return StripTrailingSlash(root);
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  return Join(OrvaRoot(), std::string("drive_") + lower);
}

std::string HostPath(std::string_view windowsPath) {
  if (windowsPath.size() >= 2 && windowsPath[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(windowsPath[0]))) {
    std::string rest(windowsPath.substr(2));
    for (char& c : rest)
      if (c == '\\') c = '/';
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    // ".." goes up as on a drive, never above the drive's root: a path
    // made from outside text cannot reach beyond the drive's folder.
    if (rest.find("..") != std::string::npos) {
      std::vector<std::string> parts;
      size_t at = 0;
      // Example: "C:\\a\\..\\..\\b" leaves rest "a/../../b"; the second ".." finds parts empty and
      // is dropped, giving "b" under drive C's folder. Empty and "." parts vanish only in paths
      // containing "..".
      while (at <= rest.size()) {
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(at, end - at);
        if (part == "..") {
          if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
          parts.push_back(part);
        }
        at = end + 1;
      }
      rest.clear();
      for (const std::string& part : parts) rest += (rest.empty() ? "" : "/") + part;
    }
    std::string root = DriveRoot(windowsPath[0]);
    return rest.empty() ? root : Join(root, rest);
  }
  std::string out(windowsPath);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string SystemFolder() {
  return HostPath("C:\\Windows\\System32");
}

std::string TempFolder() {
  std::string tmp = Env("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  if (tmp.back() != '/') tmp.push_back('/');
  return tmp;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string InstallDir() {
  std::string overridden = Env("ORVA_INSTALL_DIR");
  if (!overridden.empty()) return StripTrailingSlash(overridden);
  std::string exe = ExecutablePath();
  size_t slash = exe.rfind('/');
  // Example: "/opt/suite/app" gives "/opt/suite" and "/app" gives "/".
  if (exe.empty() || slash == std::string::npos) return "Error";
  if (slash == 0) return "/";
  return exe.substr(0, slash);
}

std::string Join(std::string_view a, std::string_view b) {
  std::string out(a);
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  if (out.empty()) return std::string(b);
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

bool MakeDirs(const std::string& hostPath) {
  if (hostPath.empty()) return false;
  std::string cur;
  size_t i = 0;
  while (i <= hostPath.size()) {
    size_t next = hostPath.find('/', i);
    if (next == std::string::npos) next = hostPath.size();
    cur = hostPath.substr(0, next);
    // Each prefix ending before a '/' is created in turn, for example "/a" then "/a/b". mkdir
    // failures, such as a folder that already exists, are ignored, and the final DirectoryExists
    // check decides the result.
    if (!cur.empty()) mkdir(cur.c_str(), 0755);
    i = next + 1;
  }
  return DirectoryExists(hostPath);
}

bool FileExists(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsInside(std::string_view folder, std::string_view candidate) {
  auto base = Components(folder);
  auto path = Components(candidate);
  // A relative candidate is never inside an absolute folder, nor the reverse, because their
  // components alone look alike.
  bool baseAbsolute = !folder.empty() && (folder.front() == '/' || folder.front() == '\\');
  bool pathAbsolute = !candidate.empty() && (candidate.front() == '/' || candidate.front() == '\\');
  if (baseAbsolute != pathAbsolute) return false;
  for (auto& p : path)
    if (p == "..") return false;
  // Whole components are compared, so "/d/cc" is not inside "/d/c", while "/d/c/x/../y" is.
  if (path.size() < base.size()) return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (base[i] != path[i]) return false;
  return true;
}

}  // namespace platform::paths
