// csp-providers: the machine's provider list. "register-system" lays down
// the install data of the system's software providers; "list" shows what
// is registered; "remove NAME" takes one away.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/csp/software_providers.h"
#include "platform/registry/registry.h"

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command.empty()) {
    std::fputs("usage: csp-providers list | register-system | remove NAME\n",
               command.empty() ? stderr : stdout);
    return command.empty() ? 2 : 0;
  }
  if (command == "register-system" && argc == 2) {
    if (int rc = platform::csp::RegisterSoftwareProviders()) {
      std::fprintf(stderr, "csp-providers: %s\n", platform::registry::LastError().c_str());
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
  std::fprintf(stderr, "csp-providers: unknown command \"%s\"\n", command.c_str());
  return 2;
}
