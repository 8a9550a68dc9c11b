// csp-providers: the machine's provider list. "register-system" lays down
// the install data of the system's software providers; "list" shows what
// is registered; "remove NAME" takes one away.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/csp/software_providers.h"
#include "platform/registry/registry.h"

namespace {
constexpr const char* kUsage =
    "usage: csp-providers list | register-system | remove NAME\n"
    "  list             the registered cryptographic providers\n"
    "  register-system  register the system's software providers (install data)\n"
    "  remove NAME      take a provider's registration away\n"
    "  --help (-h), --version\n";
}  // namespace

int main(int argc, char** argv) {
  // No argument prints usage to stderr with exit status 2, while --help or -h prints it to stdout
  // and succeeds.
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command.empty()) {
    std::fputs(kUsage, command.empty() ? stderr : stdout);
    return command.empty() ? 2 : 0;
  }
  if (command == "--version") {
    std::printf("csp-providers %s\n", ORVA_PLATFORM_TOOL_VERSION);
    return 0;
  }
  // Any other argument starting with '-' is rejected before the commands are matched.
  if (command.rfind("-", 0) == 0) {
    std::fprintf(stderr, "csp-providers: unknown option %s\n%s", command.c_str(), kUsage);
    return 2;
  }
  // Each command needs exactly its own argument count; a wrong count falls through to the unknown
  // command message at the end.
  if (command == "register-system" && argc == 2) {
    if (int rc = platform::csp::RegisterSoftwareProviders()) {
      std::fprintf(stderr, "csp-providers: %s\n", platform::registry::LastError().c_str());
      // The registry code itself becomes the exit status, unlike remove and list, which exit with
      // 1.
      return rc;
    }
    std::printf("registered %zu software providers\n",
                platform::csp::SoftwareProviders().size());
    return 0;
  }
  if (command == "remove" && argc == 3) {
    if (platform::csp::UnregisterProvider(argv[2])) {
      std::fprintf(stderr, "csp-providers: %s\n", platform::registry::LastError().c_str());
      return 1;
    }
    return 0;
  }
  if (command == "list" && argc == 2) {
    std::vector<platform::csp::Provider> all;
    if (platform::csp::ListProviders(all)) {
      std::fprintf(stderr, "csp-providers: %s\n", platform::registry::LastError().c_str());
      return 1;
    }
    for (const auto& p : all)
      std::printf("%-66s type %-3u %s\n", p.name.c_str(), p.type, p.image.c_str());
    return 0;
  }
  std::fprintf(stderr, "csp-providers: unknown command \"%s\"\n%s", command.c_str(), kUsage);
  return 2;
}
