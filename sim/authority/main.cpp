// authority-sim: the authority's web service on 127.0.0.1 for tests and the
// demo. Prints "listening on http://127.0.0.1:<port>" once it accepts.
//
//   authority-sim [--port N] [--port-file FILE] [--app KEY:SECRET]... [--no-verify]
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "sim/authority/authority_service.h"
#include "sim/authority/http_server.h"

namespace {

const char kUsage[] =
    "usage: authority-sim [--port N] [--port-file FILE] [--app KEY:SECRET]... [--no-verify]\n"
    "  --port N            listen on 127.0.0.1:N (0, the default: a free port)\n"
    "  --port-file FILE    write the port there once listening (its folder must exist)\n"
    "  --app KEY:SECRET    an application whose requests are signed with SECRET\n"
    "  --no-verify         take requests whatever their signature\n"
    "  --help (-h), --version\n";

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string portFile;
  authority::AuthorityService service;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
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
      size_t colon = pair.find(':');
      if (colon == std::string::npos) {
        std::fprintf(stderr, "authority-sim: --app wants KEY:SECRET\n");
        return 2;
      }
      service.SetApp(pair.substr(0, colon), pair.substr(colon + 1));
    } else if (arg == "--no-verify") {
      service.SetVerify(false);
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

  // Signals are taken by sigwait below, not by whichever thread they hit.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  authority::HttpServer server(
      [&service](const authority::HttpRequest& r) { return service.Handle(r); });
  if (!server.Start(port)) {
    std::fprintf(stderr, "authority-sim: cannot listen on 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  // Whoever waits for the port file must hear of a failure, not wait on.
  if (!portFile.empty() &&
      !platform::files::ReplaceFile(portFile, std::to_string(server.Port()) + "\n")) {
    int error = errno;
    std::fprintf(stderr, "authority-sim: cannot write the port file %s: %s\n", portFile.c_str(),
                 std::strerror(error));
    server.Stop();
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", server.Port());
  std::fflush(stdout);

  int signalNumber = 0;
  sigwait(&stopSignals, &signalNumber);
  server.Stop();
  return 0;
}
