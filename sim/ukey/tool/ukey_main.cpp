// ukey: makes, plugs, pulls and inspects soft UKeys, and makes their SKF
// library fail on purpose.
#include <cstdio>
#include <cstring>

#include "sim/ukey/tool/commands.h"

namespace {

const char kUsage[] =
    "usage: ukey <command> [arguments]\n"
    "  create --type CODE [--serial S] [--label L] [--user-pin P] [--admin-pin P]\n"
    "         [--auth-key 16CHARS] [--app NAME] [--container NAME] [--cn NAME] [--org ORG]\n"
    "         [--alg sm2|rsa] [--no-certs] [--plug]\n"
    "                      make a key (2603, 2604, 2804, 2805) with one application and one\n"
    "                      container holding a signing and an encryption certificate\n"
    "  certify [SERIAL] [--container NAME] [--alg sm2|rsa] [--cn NAME] [--org ORG] [--days N]\n"
    "                      new key pairs and certificates from the simulated CA in a container\n"
    "  list                the keys of the store\n"
    "  show [SERIAL]       applications, PINs, containers, certificates and files of a key\n"
    "  plug [SERIAL]       plug a key in (the key made last when no serial is given)\n"
    "  pull [SERIAL]       pull a key out\n"
    "  remove SERIAL       delete a key\n"
    "  set-pin [SERIAL] (--user|--admin) PIN [--app NAME] [--default]\n"
    "                      set a PIN, retries restored; --default: the key calls it its\n"
    "                      factory PIN (as keys shipped with another PIN do)\n"
    "  lock-pin [SERIAL] [--user|--admin] [--app NAME]      use up a PIN's retries\n"
    "  fault FUNCTION CODE [--once|--always]   make an SKF function fail with CODE\n"
    "  faults              the injected failures\n"
    "  clear-faults [FUNCTION]\n"
    "  install-libs FOLDER [--without-writefile]\n"
    "                      copy the SKF library into FOLDER under every vendor's file name\n"
    "  probe LIBRARY       open the first key through LIBRARY (e.g. SKFAPI20050.dll, found in\n"
    "                      the install folder, then the system folder) and read its certificates\n"
    "The store is $ORVA_UKEY_STORE, else $ORVA_ROOT/ukeys.\n";

const char* const kBooleanFlags[] = {
    "no-certs", "plug", "user", "admin", "once", "always", "default", "without-writefile", "help"};

bool IsBoolean(const std::string& name) {
  for (const char* f : kBooleanFlags)
    if (name == f) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  ukey::tool::Args args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::string name = a.substr(2);
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        args.options[name.substr(0, eq)] = name.substr(eq + 1);
      } else if (IsBoolean(name)) {
        args.flags.insert(name);
        // "--user 123456" names the PIN right after the flag.
        if ((name == "user" || name == "admin") && command == "set-pin" && i + 1 < argc) {
          args.options[name] = argv[++i];
        }
      } else if (i + 1 < argc) {
        args.options[name] = argv[++i];
      } else {
        std::fprintf(stderr, "ukey: --%s needs a value\n", name.c_str());
        return 2;
      }
    } else {
      args.positional.push_back(a);
    }
  }
  using namespace ukey::tool;
  if (command == "create") return Create(args);
  if (command == "certify") return Certify(args);
  if (command == "list") return List(args);
  if (command == "show") return Show(args);
  if (command == "plug") return Plug(args, true);
  if (command == "pull") return Plug(args, false);
  if (command == "remove") return RemoveKey(args);
  if (command == "set-pin") return SetPin(args);
  if (command == "lock-pin") return LockPin(args);
  if (command == "fault") return AddFault(args);
  if (command == "faults") return ListFaults(args);
  if (command == "clear-faults") return ClearFaults(args);
  if (command == "install-libs") return InstallLibs(args);
  if (command == "probe") return Probe(args);
  std::fprintf(stderr, "ukey: unknown command \"%s\"\n%s", command.c_str(), kUsage);
  return 2;
}
