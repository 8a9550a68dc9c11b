// Solvane, the plug-in service: local HTTPS and HTTP listeners through which
// the authority's web pages reach the holder's key.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/sockets/sockets.h"
#include "plugin/listeners.h"
#include "plugin/plugin_log.h"
#include "plugin/version.h"

namespace {

constexpr const char* kUsage =
    "usage: Solvane [--help] [--version]\n"
    "The plug-in service: answers the authority's web pages on 127.0.0.1, over HTTPS\n"
    "on port 51660 (else 51661, 51662) and over HTTP on port 51559 (else 51560,\n"
    "51561), until it is terminated. Its TLS files come from solvane-tls-files; a\n"
    "file named _Debug_ in the current folder turns its debug log on.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Solvane %s\n", kPluginVersion);
      return 0;
    }
    std::fprintf(stderr, "Solvane: unknown option %s\n%s", argv[i], kUsage);
    return 2;
  }
  platform::sockets::IgnoreBrokenPipes();

  // The listeners start one second after the program, once the session that
  // started it has settled.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  CPluginLog(kPluginLogDebug, "Start Timer");

  // Set once; the service runs until it is terminated.
  static std::atomic<bool> httpRunning{true};
  static std::atomic<bool> httpsRunning{true};
  std::thread http(RunHttpListener, std::cref(httpRunning));
  std::thread https(RunHttpsListener, std::cref(httpsRunning));
  http.join();
  https.join();
  return 0;
}
