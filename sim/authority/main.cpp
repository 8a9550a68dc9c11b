// authority-sim: the authority's web service on 127.0.0.1 for tests and the
// demo. Prints "listening on http://127.0.0.1:<port>" once it accepts.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "sim/authority/authority_service.h"
#include "sim/authority/http_server.h"
#include "sim/authority/text_util.h"
#include "sim/ca/sim_ca.h"
#include "sim/seal_image/seal_image.h"

namespace {

const char kUsage[] =
    "usage: authority-sim [--port N] [--port-file FILE] [--app KEY:SECRET]... [--no-verify]\n"
    "                     [--scenario FILE] [--ca-dir DIR] [--max-body BYTES] [--workers N]\n"
    "                     [--idle-timeout-ms MS]\n"
    "  --port N              listen on 127.0.0.1:N (0, the default: a free port)\n"
    "  --port-file FILE      write the port there once listening (its folder must exist)\n"
    "  --app KEY:SECRET      an application whose requests are signed with SECRET\n"
    "  --no-verify           take requests whatever their signature\n"
    "  --scenario FILE       start with the world of this JSON scenario (holders, orders, ...)\n"
    "  --ca-dir DIR          the simulated CA's folder (default $ORVA_CA_DIR, else $ORVA_ROOT/ca)\n"
    "  --max-body BYTES      largest request body taken; larger ones get 413 (default 2097152;\n"
    "                        /__admin/ calls take up to 64 MiB)\n"
    "  --workers N           requests served at once (default 4)\n"
    "  --idle-timeout-ms MS  a connection that sends nothing this long is closed (default 10000)\n"
    "  --help (-h), --version\n"
    "The admin calls under /__admin/ are listed in the README.\n";

// A whole decimal number from `low` to `high`, else exit 2 naming the option.
long NumberOption(const std::string& option, const std::string& text, long low, long high) {
  // Using strtol with end and errno catches an empty text, trailing characters and out-of-range
  // values, so "4x" and "99999999999999999999" both exit instead of becoming a number.
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || number < low || number > high) {
    std::fprintf(stderr, "authority-sim: %s wants a number from %ld to %ld, not \"%s\"\n",
                 option.c_str(), low, high, text.c_str());
    std::exit(2);
  }
  return number;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string portFile, scenarioFile, caDir = ca::SimCa::DefaultFolder();
  std::vector<std::pair<std::string, std::string>> apps;
  bool noVerify = false;
  authority::ServerLimits limits;
  // Options are read left to right. A repeated option keeps its last value, except --app, which
  // adds one more application each time.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the option's value by advancing i past it, so the loop never reads the value as an
    // option; a missing value exits 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "authority-sim: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      // A mistyped port must not turn into a different one (atoi gives 0, an
      // ephemeral port; a number above 65535 wraps around).
      std::string text = value();
      char* end = nullptr;
      // No errno check is needed here: a huge number clamps to LONG_MAX, and the range test still
      // refuses it.
      long number = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || number < 0 || number > 65535) {
        std::fprintf(stderr, "authority-sim: --port wants a number from 0 to 65535, not \"%s\"\n",
                     text.c_str());
        return 2;
      }
      port = static_cast<int>(number);
    } else if (arg == "--port-file") {
      portFile = value();
    } else if (arg == "--app") {
      std::string pair = value();
      // Splits at the first colon, so a secret may itself contain colons: "k:a:b" gives key k and
      // secret a:b.
      size_t colon = pair.find(':');
      if (colon == std::string::npos) {
        std::fprintf(stderr, "authority-sim: --app wants KEY:SECRET\n");
        return 2;
      }
      apps.emplace_back(pair.substr(0, colon), pair.substr(colon + 1));
    } else if (arg == "--no-verify") {
      noVerify = true;
    } else if (arg == "--scenario") {
      scenarioFile = value();
    } else if (arg == "--ca-dir") {
      caDir = value();
    } else if (arg == "--max-body") {
      // Each limit has its own range; a value outside it exits 2 through NumberOption before the
      // server exists.
      limits.maxBody = static_cast<size_t>(NumberOption(arg, value(), 1, 1L << 30));
    } else if (arg == "--workers") {
      limits.workers = static_cast<int>(NumberOption(arg, value(), 1, 64));
    } else if (arg == "--idle-timeout-ms") {
      limits.idleTimeoutMs = static_cast<int>(NumberOption(arg, value(), 10, 3600000));
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("authority-sim %s\n", ORVA_SIM_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "authority-sim: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }

  // service is built before server, so it is destroyed after it; the handler lambda refers to
  // service, and the workers must be stopped first.
  authority::AuthorityService service(caDir);
  for (const auto& [key, secret] : apps) service.SetApp(key, secret);
  if (noVerify) service.SetVerify(false);
  if (!scenarioFile.empty()) {
    std::string text, error;
    Json::Value scenario;
    if (!platform::files::ReadFile(scenarioFile, text)) {
      std::fprintf(stderr, "authority-sim: cannot read the scenario %s\n", scenarioFile.c_str());
      return 2;
    }
    // A text that is not JSON leaves error empty, hence the fallback message.
    if (!authority::ParseJson(text, scenario) || !service.LoadScenario(scenario, error)) {
      std::fprintf(stderr, "authority-sim: bad scenario %s: %s\n", scenarioFile.c_str(),
                   error.empty() ? "not a JSON object" : error.c_str());
      return 2;
    }
  }

  // Signals are taken by sigwait below, not by whichever thread they hit.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The mask is set before Start creates any thread, so every server thread inherits it, and
  // SIGINT or SIGTERM stays pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a socket the peer has closed fails with EPIPE instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);

  // Seal stamps are drawn on the server's threads; the drawing context lives
  // on this one and ends after them.
  sealimage::DrawingContext drawing;
  authority::HttpServer server(
      [&service](const authority::HttpRequest& r) { return service.Handle(r); }, limits);
  if (!server.Start(port)) {
    std::fprintf(stderr, "authority-sim: cannot listen on 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  // The real port is known only after Start: with --port 0 the kernel picks it, and both the
  // service and the port file get that number.
  service.SetPort(server.Port());
  // Whoever waits for the port file must hear of a failure, not wait on.
  if (!portFile.empty() &&
      !platform::files::ReplaceFile(portFile, std::to_string(server.Port()) + "\n")) {
    // errno is saved before fprintf or Stop can overwrite it.
    int error = errno;
    std::fprintf(stderr, "authority-sim: cannot write the port file %s: %s\n", portFile.c_str(),
                 std::strerror(error));
    server.Stop();
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", server.Port());
  // When stdout is a pipe it is fully buffered, so without the flush a reader would not see this
  // line until exit.
  std::fflush(stdout);

  int signalNumber = 0;
  // Blocks until SIGINT or SIGTERM arrives; then Stop ends the server and main returns 0.
  sigwait(&stopSignals, &signalNumber);
  server.Stop();
  return 0;
}
