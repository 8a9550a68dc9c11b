#include <event2/bufferevent.h>
#include <event2/bufferevent_ssl.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/util.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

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
#include "plugin/tls_context.h"

namespace {

// Every accepted connection is wrapped in a server-side TLS connection; the
// socket is closed when the connection is freed.
bufferevent* NewTlsConnection(event_base* base, void* arg) {
  // Without one (no memory) the HTTP library makes a plain connection, which
  // the handler set by ConfigureTlsServer closes unanswered.
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(arg));
  if (!ssl) return nullptr;
  bufferevent* bev = bufferevent_openssl_socket_new(base, -1, ssl, BUFFEREVENT_SSL_ACCEPTING,
                                                    BEV_OPT_CLOSE_ON_FREE);
  // On failure the library has freed `ssl` already (it was handed over
  // with BEV_OPT_CLOSE_ON_FREE).
  if (!bev) return nullptr;
  // Browsers and load tools often close without a TLS close alert; that is
  // the end of the connection, not an error.
  bufferevent_openssl_set_allow_dirty_shutdown(bev, 1);
  return bev;
}

}  // namespace

void RunHttpsListener(const std::atomic<bool>& running) {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  CSetupNotice notice("HTTPS");
  while (running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event_base* base = event_base_new();
    if (!base) {
      CPluginLog(kPluginLogError, "HttpS02 event_base_new Faild!");
      notice.Failed("no event loop could be made");
      continue;
    }
    evhttp* http = evhttp_new(base);
    if (!http) {
      CPluginLog(kPluginLogError, "HttpS03 evhttp_new Faild!");
      notice.Failed("no HTTP server could be made");
      event_base_free(base);
      continue;
    }
    std::string reason;
    SSL_CTX* ctx = CreateServerTlsContext(&reason);
    if (!ctx) {
      notice.Failed(reason);
      evhttp_free(http);
      event_base_free(base);
      continue;
    }
    auto guard = std::make_unique<CConnectionGuard>(base, ListenerLimitsFor(5), "HTTPS",
                                                    NewTlsConnection, ctx);
    ConfigureTlsServer(http, *guard);
    int port = CPortPlan::Instance().HttpsPort();
    // Loopback only: on all interfaces any host of the network could drive
    // the holder's key through this listener.
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http, "127.0.0.1", port);
    if (!bound) {
      std::string error = evutil_socket_error_to_string(EVUTIL_SOCKET_ERROR());
      CPluginLog(kPluginLogError, "Https Server evhttp_bind_socket Faild [%d]!", port);
      notice.Failed("127.0.0.1:" + std::to_string(port) + " cannot be bound: " + error);
      evhttp_free(http);
      guard.reset();
      SSL_CTX_free(ctx);
      event_base_free(base);
      continue;
    }
    guard->WatchAccepts(bound);
    platform::sockets::SetNoDelay(evhttp_bound_socket_get_fd(bound));
    int boundPort = platform::sockets::LocalPort(evhttp_bound_socket_get_fd(bound));
    CPluginLog(kPluginLogInfo, "Https Server Start Success [%d]!", boundPort);
    notice.Started(boundPort);
    // The loop blocks until there is work, like the HTTP listener's: a
    // polling loop would add its sleep to every step of every TLS handshake.
    while (running) {
      event_base_dispatch(base);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    evhttp_free(http);
    guard.reset();
    SSL_CTX_free(ctx);
    event_base_free(base);
  }
}
