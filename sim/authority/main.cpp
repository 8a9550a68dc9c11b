// authority-sim: the authority's web service on 127.0.0.1 for tests and the
// demo. Prints "listening on http://127.0.0.1:<port>" once it accepts.
//
//   authority-sim [--port N] [--port-file FILE] [--app KEY:SECRET]... [--no-verify]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sim/authority/authority_service.h"
#include "sim/authority/http_server.h"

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
      port = std::atoi(value().c_str());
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
    } else {
      std::fprintf(stderr,
                   "usage: authority-sim [--port N] [--port-file FILE] [--app KEY:SECRET]... "
                   "[--no-verify]\n");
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
  if (!portFile.empty()) {
    std::string tmp = portFile + ".tmp";
    std::ofstream(tmp) << server.Port() << "\n";
    std::rename(tmp.c_str(), portFile.c_str());
  }
  std::printf("listening on http://127.0.0.1:%d\n", server.Port());
  std::fflush(stdout);

  int signalNumber = 0;
  sigwait(&stopSignals, &signalNumber);
  server.Stop();
  return 0;
}
