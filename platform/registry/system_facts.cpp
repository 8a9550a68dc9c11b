/*
 * Fills in values under HKEY_LOCAL_MACHINE that describe the host, each only when it is absent.
 * FillSystemFacts writes a product name taken from /etc/os-release. It also writes a browser
 * version found by running the default browser with --version. Its result also requires
 * SystemVersionText to be non-empty. The parsers work on given text, and the other helpers read
 * files, the environment and command output.
 */
#include "platform/registry/system_facts.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "platform/registry/system_version.h"

namespace platform::registry {
namespace {

std::string Trim(std::string_view s) {
  // The blanks are space, tab, CR and LF; text that is all blanks gives an empty string.
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// A value of an os-release line, without its quotes.
std::string Unquote(std::string_view v) {
  std::string s = Trim(v);
  // Only a matching pair of quotes is removed: "\"Foo\"" gives Foo, while "\"Foo'" stays as it is.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  return s;
}

std::string ReadText(const std::string& path) {
  // An unreadable or missing file gives empty text, which ProductNameOfReleaseText turns into
  // "Linux".
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program a desktop entry starts: the first word of its Exec line.
std::string ProgramOfDesktopEntry(const std::string& entry) {
  // The search order is $XDG_DATA_HOME (or $HOME/.local/share when that is unset or empty), then
  // $XDG_DATA_DIRS or its usual default. The first found file with an Exec line decides: "foo %u"
  // gives foo.
  std::string dirs = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  if (dirs.empty() && getenv("HOME")) dirs = std::string(getenv("HOME")) + "/.local/share";
  const char* system = getenv("XDG_DATA_DIRS");
  dirs += ":" + std::string(system && *system ? system : "/usr/local/share:/usr/share");
  std::stringstream list(dirs);
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (dir.empty()) continue;
    std::ifstream in(dir + "/applications/" + entry);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Exec=", 0) != 0) continue;
      std::string exec = Trim(line.substr(5));
      return exec.substr(0, exec.find(' '));
    }
  }
  return {};
}

// Standard output of a command run through the shell, at most 4 KiB.
std::string Output(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buffer[512];
  size_t n;
  while (out.size() < 4096 && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// A word for the shell, as it stands.
std::string Quoted(const std::string& word) {
  std::string q = "'";
  // Wraps the word in single quotes and writes each quote inside it as '\'', so it's becomes
  // 'it'\''s'.
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool SetIfMissing(std::string_view key, std::string_view name, const std::string& text) {
  Value v;
  // An existing value is kept. Any failure other than kNotFound returns false without writing.
  int rc = GetValue(Root::kLocalMachine, key, name, v);
  if (rc == kOk) return true;
  if (rc != kNotFound) return false;
  return CreateKey(Root::kLocalMachine, key) == kOk &&
         SetValue(Root::kLocalMachine, key, name, Value::String(text)) == kOk;
}

bool HasValue(std::string_view key, std::string_view name) {
  Value v;
  return GetValue(Root::kLocalMachine, key, name, v) == kOk;
}

}  // namespace

std::string ProductNameOfReleaseText(std::string_view text) {
  std::string pretty, name, version;
  std::istringstream in{std::string(text)};
  std::string line;
  // A later line with the same key replaces an earlier one.
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    if (key == "PRETTY_NAME") pretty = Unquote(line.substr(eq + 1));
    if (key == "NAME") name = Unquote(line.substr(eq + 1));
    if (key == "VERSION") version = Unquote(line.substr(eq + 1));
  }
  // Preference order: PRETTY_NAME, then NAME followed by a space and VERSION, then "Linux".
  if (!pretty.empty()) return pretty;
  if (!name.empty()) return version.empty() ? name : name + " " + version;
  return "Linux";
}

std::string VersionOfBrowserText(std::string_view text) {
  // Returns the first run of digits and dots that starts a word and contains a dot, with trailing
  // dots removed. "Foo 12.0.1 beta" gives 12.0.1. "x86 v3" gives empty, since 86 follows a letter
  // and 3 has no dot.
  size_t i = 0;
  while (i < text.size()) {
    size_t b = text.find_first_of("0123456789", i);
    if (b == std::string_view::npos) return {};
    size_t e = b;
    while (e < text.size() && ((text[e] >= '0' && text[e] <= '9') || text[e] == '.')) ++e;
    // A word of its own: not the tail of a name such as "x86".
    bool starts = b == 0 || text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == 'v';
    std::string_view word = text.substr(b, e - b);
    while (!word.empty() && word.back() == '.') word.remove_suffix(1);
    if (starts && word.find('.') != std::string_view::npos) return std::string(word);
    i = e;
  }
  return {};
}

std::string DefaultBrowserProgram() {
  if (const char* browser = getenv("BROWSER"); browser && *browser) {
    // A list of commands ("a:b"), each perhaps with "%s" for the address.
    std::string first(browser);
    // "a %s:b" gives a.
    first = first.substr(0, first.find(':'));
    return first.substr(0, first.find(' '));
  }
  // Without $BROWSER, the desktop entry xdg-mime names for http is tried, then the system
  // alternative if it is executable. Empty when none of these gives a program.
  std::string entry = Trim(Output("xdg-mime query default x-scheme-handler/http 2>/dev/null"));
  if (!entry.empty()) {
    std::string program = ProgramOfDesktopEntry(entry);
    if (!program.empty()) return program;
  }
  if (access("/etc/alternatives/x-www-browser", X_OK) == 0)
    return "/etc/alternatives/x-www-browser";
  return {};
}

bool FillSystemFacts() {
  bool ok = true;
  // HasValue is checked first, so no file is read when the value already exists.
  if (!HasValue(kWindowsVersionKey, "ProductName"))
    ok = SetIfMissing(kWindowsVersionKey, "ProductName",
                      ProductNameOfReleaseText(ReadText("/etc/os-release"))) &&
         ok;
  ok = !SystemVersionText().empty() && ok;
  if (!HasValue(kBrowserKey, "svcVersion")) {
    std::string program = DefaultBrowserProgram();
    std::string version;
    if (!program.empty())
      version = VersionOfBrowserText(
          Output("timeout 10 " + Quoted(program) + " --version 2>/dev/null </dev/null"));
    ok = SetIfMissing(kBrowserKey, "svcVersion", version) && ok;
  }
  return ok;
}

}  // namespace platform::registry
