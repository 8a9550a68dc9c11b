// The anchor of the plug-in service's benchmark: a bare libevent evhttp
// server on one event loop that answers every POST with the very bytes
// Solvane sends for SOF_GetVersion (same headers, same chunked reply) and
// does nothing else: no parsing, no lock, no log check, no JSON building.
//
// Usage: plugin_bare_evhttp PORT   (0: the system chooses; the port is printed)
#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sockets/sockets.h"

namespace {

const char kAnswer[] =
    "{\"retCode\":\"0\",\"retMsg\":\"\xE6\x88\x90\xE5\x8A\x9F\xE8\x8E\xB7\xE5\x8F\x96\xE7\x89\x88"
    "\xE6\x9C\xAC\xE5\x8F\xB7\",\"version\":\"2.0.2207.401\"}";
const char kRunning[] = "CA Plugin Server is Running...";

void Answer(evhttp_request* request, void*) {
  evbuffer* out = evbuffer_new();
  if (evhttp_request_get_command(request) == EVHTTP_REQ_POST) {
    evkeyvalq* headers = evhttp_request_get_output_headers(request);
    evhttp_add_header(headers, "Access-Control-Allow-Credentials", "true");
    evhttp_add_header(headers, "Content-Type", "application/x-www-form-urlencoded");
    evhttp_add_header(headers, "Access-Control-Allow-Origin", "*");
    evhttp_add_header(headers, "Access-Control-Allow-Methods", "GET,POST");
    evbuffer_add(out, kAnswer, std::strlen(kAnswer));
    evhttp_send_reply_start(request, HTTP_OK, "OK");
    evhttp_send_reply_chunk(request, out);
    evhttp_send_reply_end(request);
  } else {
    evbuffer_add(out, kRunning, std::strlen(kRunning));
    evhttp_send_reply(request, HTTP_OK, "OK", out);
  }
  evbuffer_free(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plugin_bare_evhttp PORT\n");
    return 2;
  }
  platform::sockets::IgnoreBrokenPipes();
  event_base* base = event_base_new();
  evhttp* http = base ? evhttp_new(base) : nullptr;
  if (!http) return 1;
  evhttp_set_gencb(http, Answer, nullptr);
  evhttp_set_timeout(http, 30);
  evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(
      http, "127.0.0.1", static_cast<ev_uint16_t>(std::atoi(argv[1])));
  if (!bound) {
    std::fprintf(stderr, "plugin_bare_evhttp: cannot bind port %s\n", argv[1]);
    return 1;
  }
  std::printf("%d\n", platform::sockets::LocalPort(evhttp_bound_socket_get_fd(bound)));
  std::fflush(stdout);
  event_base_dispatch(base);
  evhttp_free(http);
  event_base_free(base);
  return 0;
}
