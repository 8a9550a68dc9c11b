// Solvane, the plug-in service: local HTTPS and HTTP listeners through which
// the authority's web pages reach the holder's key.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sockets/sockets.h"
#include "plugin/listeners.h"
#include "plugin/plugin_log.h"

int main() {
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
