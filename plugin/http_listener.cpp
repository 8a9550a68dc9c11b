#include <event2/event.h>
#include <event2/http.h>

#include <chrono>
#include <thread>

#include "platform/sockets/sockets.h"
#include "plugin/listeners.h"
#include "plugin/plugin_log.h"
#include "plugin/port_plan.h"
#include "plugin/request_handler.h"

void RunHttpListener(const std::atomic<bool>& running) {
  while (running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    event_base* base = event_base_new();
    if (!base) {
      CPluginLog(kPluginLogError, "Http02 event_base_new Faild!");
      continue;
    }
    evhttp* http = evhttp_new(base);
    if (!http) {
      CPluginLog(kPluginLogError, "Http03 evhttp_new Faild!");
      event_base_free(base);
      continue;
    }
    ConfigureServer(http, 30);
    int port = CPortPlan::Instance().HttpPort();
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http, "127.0.0.1", port);
    if (!bound) {
      CPluginLog(kPluginLogError, "Http04 evhttp_bind_socket Faild [%d]!", port);
      evhttp_free(http);
      event_base_free(base);
      continue;
    }
    platform::sockets::SetNoDelay(evhttp_bound_socket_get_fd(bound));
    // With port 0 the system chose one; the log names the port really used.
    CPluginLog(kPluginLogInfo, "Http Server Start Success [%d]!",
               platform::sockets::LocalPort(evhttp_bound_socket_get_fd(bound)));
    while (running) {
      event_base_dispatch(base);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    evhttp_free(http);
    event_base_free(base);
  }
}
