/*
 * Runs the plain HTTP listener on loopback until `running` turns false. Any failure to make the
 * loop, the server or the bound socket frees what was made and retries after a 100 ms pause. The
 * setup notice reports each failure and each start.
 */
#include <event2/event.h>
#include <event2/http.h>
#include <event2/util.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/sockets/sockets.h"
#include "plugin/connection_guard.h"
#include "plugin/listeners.h"
#include "plugin/plugin_log.h"
#include "plugin/port_plan.h"
#include "plugin/request_handler.h"
#include "plugin/setup_notice.h"

void RunHttpListener(const std::atomic<bool>& running) {
  CSetupNotice notice("HTTP");
  while (running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    event_base* base = event_base_new();
    if (!base) {
      CPluginLog(kPluginLogError, "Http02 event_base_new Faild!");
      notice.Failed("no event loop could be made");
      continue;
    }
    evhttp* http = evhttp_new(base);
    if (!http) {
      CPluginLog(kPluginLogError, "Http03 evhttp_new Faild!");
      notice.Failed("no HTTP server could be made");
      event_base_free(base);
      continue;
    }
    // The guard is reset after evhttp_free and before event_base_free on every path, the order its
    // destructor requires.
    auto guard = std::make_unique<CConnectionGuard>(base, ListenerLimitsFor(30), "HTTP");
    ConfigureServer(http, *guard);
    int port = CPortPlan::Instance().HttpPort();
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http, "127.0.0.1", port);
    if (!bound) {
      std::string error = evutil_socket_error_to_string(EVUTIL_SOCKET_ERROR());
      CPluginLog(kPluginLogError, "Http04 evhttp_bind_socket Faild [%d]!", port);
      notice.Failed("127.0.0.1:" + std::to_string(port) + " cannot be bound: " + error);
      evhttp_free(http);
      guard.reset();
      event_base_free(base);
      continue;
    }
    guard->WatchAccepts(bound);
    platform::sockets::SetNoDelay(evhttp_bound_socket_get_fd(bound));
    // With port 0 the system chose one; the log names the port really used.
    int boundPort = platform::sockets::LocalPort(evhttp_bound_socket_get_fd(bound));
    CPluginLog(kPluginLogInfo, "Http Server Start Success [%d]!", boundPort);
    notice.Started(boundPort);
    // `running` is only checked between dispatches, so a shutdown waits for event_base_dispatch to
    // return; the 20 ms sleep keeps repeated early returns from spinning.
    while (running) {
      event_base_dispatch(base);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    evhttp_free(http);
    guard.reset();
    event_base_free(base);
  }
}
