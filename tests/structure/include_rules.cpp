#include "tests/structure/include_rules.h"

#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace structure {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The first `depth` segments of a path, joined again.
std::string Folder(std::string_view path, int depth) {
  size_t at = 0;
  for (int i = 0; i < depth; ++i) {
    at = path.find('/', at);
    if (at == std::string_view::npos) return {};
    ++at;
  }
  return std::string(path.substr(0, at - 1));
}

// The deliverables and outside components: each its own product, sharing
// code with the others only through the shared libraries.
const std::vector<std::string> kProducts = {"assistant", "plugin", "control", "updater",
                                            "components"};

// Libraries every product may use.
bool IsSharedLibrary(std::string_view header) {
  return StartsWith(header, "platform/") || StartsWith(header, "control/cms/");
}

// A component's contract is its numbers only, for whoever hosts it.
bool IsContract(std::string_view header) {
  return StartsWith(header, "components/") && header.size() > 11 &&
         header.substr(header.size() - 11) == "/contract.h";
}

// The assistant's floors: a folder may include its own and the ones listed,
// never one above it.
const std::map<std::string, std::set<std::string>> kAssistantBelow = {
    {"core", {}},
    {"markup", {"core"}},
    {"keys", {"core"}},
    {"service", {"core", "markup"}},
    {"flows", {"core", "keys", "service", "markup"}},
    {"bridge", {"core", "keys", "service", "markup"}},
    {"update", {"core", "keys", "service", "markup"}},
    {"environment", {"core", "keys", "service", "markup"}},
    {"shell",
     {"core", "keys", "service", "markup", "flows", "bridge", "update", "environment"}},
};

// Operating-system headers the suite's code reaches through platform/ only.
const std::vector<std::string> kSystemHeaders = {
    "unistd.h", "dlfcn.h", "fcntl.h",  "pthread.h", "signal.h",  "dirent.h", "poll.h",
    "netdb.h",  "ifaddrs.h", "termios.h", "sys/",   "netinet/", "arpa/",   "linux/",
    "libudev.h"};

// Qt's headers (<QWidget>, <QtCore/...>): windows are drawn by platform/ui.
bool IsQtHeader(std::string_view header) {
  return header.size() > 1 && header[0] == 'Q' && (std::isupper(header[1]) || header[1] == 't');
}

std::string AssistantRule(const std::string& file, const std::string& header) {
  std::string from = Folder(file, 2).substr(std::string("assistant/").size());
  std::string to = Folder(header, 2);
  if (to.empty()) return {};
  to = to.substr(std::string("assistant/").size());
  if (to == from) return {};
  // The base of the main window's pages, for pages that live beside their
  // own subsystem (the environment check page).
  if (header == "assistant/flows/child_page.h" && from == "environment") return {};
  auto rule = kAssistantBelow.find(from);
  if (rule == kAssistantBelow.end())
    return "assistant/" + from + " is not one of the assistant's known folders";
  if (!rule->second.count(to))
    return "assistant/" + from + " may not include assistant/" + to +
           " (dependencies run shell -> flows, bridge, update, environment -> keys, service, "
           "markup -> core)";
  return {};
}

}  // namespace

std::string Violation(const std::string& file, const std::string& header, bool angled) {
  std::string product;
  for (const std::string& p : kProducts)
    if (StartsWith(file, p + "/")) product = p;

  if (angled) {
    if (product.empty()) return {};
    for (const std::string& h : kSystemHeaders)
      if (StartsWith(header, h))
        return product + " talks to the system through platform/, not <" + header + ">";
    if (IsQtHeader(header)) return product + " draws through platform/ui, not <" + header + ">";
    return {};
  }

  if (StartsWith(file, "sim/")) {
    for (const std::string& p : kProducts)
      if (StartsWith(header, p + "/"))
        return "the simulators never use the suite's own code (" + header + ")";
    return {};
  }
  if (StartsWith(file, "platform/")) {
    if (!StartsWith(header, "platform/") && header.find('/') != std::string::npos)
      return "platform/ depends on nothing of the suite (" + header + ")";
    return {};
  }
  if (product.empty()) return {};  // tests, benchmarks, tools of the build

  if (StartsWith(header, "sim/")) return product + " may not include the simulators (" + header + ")";
  if (IsSharedLibrary(header) || IsContract(header)) return {};
  if (header.find('/') == std::string::npos) return {};  // a header of a library outside the tree

  std::string own = product == "components" ? Folder(file, 2) : product;
  if (StartsWith(header, own + "/")) {
    if (product == "assistant") return AssistantRule(file, header);
    return {};
  }
  for (const std::string& p : kProducts)
    if (StartsWith(header, p + "/"))
      return own + " may not include another product's code (" + header + ")";
  return {};
}

}  // namespace structure
