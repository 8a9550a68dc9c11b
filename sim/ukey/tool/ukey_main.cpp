// ukey: makes, plugs, pulls and inspects soft UKeys, and makes their SKF
// library fail on purpose.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sim/ukey/tool/commands.h"

namespace {

// The usage goes to stderr with exit code 2 on bad input, and to stdout with exit code 0 on
// --help.
const char kUsage[] =
    "usage: ukey <command> [arguments]\n"
    "  create --type CODE [--serial S] [--label L] [--user-pin P] [--admin-pin P]\n"
    "         [--auth-key 16CHARS] [--app NAME] [--container NAME] [--cn NAME] [--org ORG]\n"
    "         [--alg sm2|rsa] [--bits 1024|2048] [--sign-only] [--without-aki sign|enc|both]\n"
    "         [--no-certs] [--plug]\n"
    "                      make a key (2603, 2604, 2804, 2805, 2433, 2434, 2803) with one\n"
    "                      application and one container holding a signing and an\n"
    "                      encryption certificate\n"
    "  certify [SERIAL] [--app NAME] [--container NAME] [--alg sm2|rsa] [--bits 1024|2048]\n"
    "          [--sign-only] [--without-aki sign|enc|both] [--no-certs] [--cn NAME] [--org ORG]\n"
    "          [--days N]\n"
    "                      new key pairs and certificates from the simulated CA in a container\n"
    "                      (made when missing); --sign-only: a signing pair and certificate\n"
    "                      only; --without-aki: certificates without the authority key\n"
    "                      identifier; --no-certs: key pairs only\n"
    "  add-container NAME [SERIAL] [--app NAME]   an empty container\n"
    "  list                the keys of the store\n"
    "  show [SERIAL] [--record]\n"
    "                      applications, PINs, containers, certificates and files of a key,\n"
    "                      then what its SKF library, PKCS#11 module and CSP provider show\n"
    "                      (--record: the record only)\n"
    "  plug [SERIAL]       plug a key in (the key made last when no serial is given)\n"
    "  pull [SERIAL]       pull a key out\n"
    "  remove SERIAL       delete a key\n"
    "  set-pin [SERIAL] (--user|--admin) PIN [--app NAME] [--default]\n"
    "                      set a PIN, retries restored; --default: the key calls it its\n"
    "                      factory PIN (as keys shipped with another PIN do)\n"
    "  lock-pin [SERIAL] [--user|--admin] [--app NAME]      use up a PIN's retries\n"
    "  fault FUNCTION CODE [--once|--always]   make an SKF or PKCS#11 function (SKF_...,\n"
    "                      C_...) fail with CODE\n"
    "  faults              the injected failures\n"
    "  clear-faults [FUNCTION]\n"
    "  install-libs FOLDER [--without-writefile]\n"
    "                      copy the SKF library and the PKCS#11 module into FOLDER under\n"
    "                      every vendor's file name\n"
    "  probe LIBRARY       open the first key through LIBRARY (e.g. SKFAPI20050.dll, found in\n"
    "                      the install folder, then the system folder) and read its certificates\n"
    "  seal add [SERIAL] --name NAME --image FILE.png [--number N] [--unit U] [--kind K]\n"
    "         [--handle H] [--pin PIN]\n"
    "                      add a seal to the key's seal store (through its SKF library; the\n"
    "                      key must be plugged in; the PIN defaults to 774209)\n"
    "  seal list [SERIAL] [--export FOLDER]   the seals on the key (their PNGs into FOLDER)\n"
    "  seal clear [SERIAL] [--pin PIN]        leave the key without seals\n"
    "  --help (-h), --version\n"
    "The store is $ORVA_UKEY_STORE, else $ORVA_ROOT/ukeys.\n";

// What each command takes: options with a value ("--type 2603" or
// "--type=2603") and flags that stand alone. set-pin's --user and --admin
// are both: the flag names the PIN, the value after it is the PIN.
struct Command {
  const char* name;
  // Option names without their leading dashes; each one takes a value.
  std::set<std::string> options;
  // Flag names that stand alone. A name that is in both sets is a flag that also takes the
  // following argument.
  std::set<std::string> flags;
  // The handler receives the parsed Args, and its return becomes the process exit code.
  int (*run)(const ukey::tool::Args&);
};

// Plug and pull share ukey::tool::Plug; these adapters fit it to the one-argument handler type.
int PlugIn(const ukey::tool::Args& args) {
  return ukey::tool::Plug(args, true);
}
int PullOut(const ukey::tool::Args& args) {
  return ukey::tool::Plug(args, false);
}

const std::vector<Command>& Commands() {
  using namespace ukey::tool;
  // The table is built on first call and kept. main looks commands up by exact name, so a handler
  // missing from this table cannot be reached.
  static const std::vector<Command> commands = {
      {"create",
       {"type", "serial", "label", "user-pin", "admin-pin", "auth-key", "app", "container", "cn",
        "org", "alg", "bits", "without-aki"},
       {"no-certs", "plug", "sign-only"},
       Create},
      {"certify",
       {"container", "app", "alg", "cn", "org", "days", "bits", "without-aki"},
       {"sign-only", "no-certs"},
       Certify},
      {"add-container", {"app"}, {}, AddContainer},
      {"list", {}, {}, List},
      {"show", {}, {"record"}, Show},
      {"plug", {}, {}, PlugIn},
      {"pull", {}, {}, PullOut},
      {"remove", {}, {}, RemoveKey},
      {"set-pin", {"user", "admin", "app"}, {"user", "admin", "default"}, SetPin},
      {"lock-pin", {"app"}, {"user", "admin"}, LockPin},
      {"fault", {}, {"once", "always"}, AddFault},
      {"faults", {}, {}, ListFaults},
      {"clear-faults", {}, {}, ClearFaults},
      {"install-libs", {}, {"without-writefile"}, InstallLibs},
      {"probe", {}, {}, Probe},
      {"seal", {"name", "image", "number", "unit", "kind", "handle", "pin", "export"}, {}, Seal},
  };
  return commands;
}

// Exit code 2, and the refusal and the usage on stderr, for anything the
// command does not take.
int Refuse(const std::string& command, const std::string& what) {
  std::fprintf(stderr, "ukey %s: %s\n%s", command.c_str(), what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // With no command at all, only the usage is printed, and the exit code is 2.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  // Help is checked across every argument before anything else. So "ukey create --bogus --help"
  // prints the usage and exits 0 without validating options. The word help counts only in the
  // command position.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") ||
        (i == 1 && command == "help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // --version works only as the first argument.
  if (command == "--version") {
    std::printf("ukey %s\n", ORVA_SIM_VERSION);
    return 0;
  }
  const Command* spec = nullptr;
  for (const Command& c : Commands())
    if (command == c.name) spec = &c;
  if (!spec) {
    // An unknown first argument that starts with a dash is reported as an option, and anything
    // else as a command; both exit 2.
    if (command.rfind("-", 0) == 0)
      std::fprintf(stderr, "ukey: unknown option %s\n%s", command.c_str(), kUsage);
    else
      std::fprintf(stderr, "ukey: unknown command \"%s\"\n%s", command.c_str(), kUsage);
    return 2;
  }
  ukey::tool::Args args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Arguments that do not start with two dashes, and a bare --, go to positional unchanged and
    // in order. A single-dash word such as -x is positional too.
    if (a.rfind("--", 0) != 0 || a.size() == 2) {
      args.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    size_t eq = name.find('=');
    // Both lookups use the name before any '=', so --type=2603 looks up type.
    bool takesValue = spec->options.count(name.substr(0, eq)) > 0;
    bool isFlag = spec->flags.count(name.substr(0, eq)) > 0;
    if (!takesValue && !isFlag) return Refuse(command, "unknown option --" + name.substr(0, eq));
    if (eq != std::string::npos) {
      // The --name=value form is allowed only for options; giving a flag a value this way is
      // refused.
      if (!takesValue) return Refuse(command, "--" + name.substr(0, eq) + " takes no value");
      // Everything after the first '=' is the value, so --label=a=b gives a=b and --label= gives
      // an empty value.
      args.options[name.substr(0, eq)] = name.substr(eq + 1);
    } else if (isFlag) {
      // The flag is recorded in every case. A flag that is also an option takes a value only when
      // another argument follows it.
      args.flags.insert(name);
      // "--user 123456" names the PIN right after the flag.
      if (takesValue && i + 1 < argc) args.options[name] = argv[++i];
    } else if (i + 1 < argc) {
      // An option without '=' consumes the next argument whatever it looks like, so --label --plug
      // sets label to --plug.
      args.options[name] = argv[++i];
    } else {
      // A missing value exits 2 with this message alone, without the usage that Refuse prints.
      std::fprintf(stderr, "ukey: --%s needs a value\n", name.c_str());
      return 2;
    }
  }
  // Positional arguments, such as a serial or seal's add, list and clear, are left for the handler
  // to interpret.
  return spec->run(args);
}
