/*
 * Serves the requests of both listeners. The listener's callback first reports the request to its
 * CConnectionGuard, and the HTTPS callback also insists on TLS. Serve then refuses ambiguous
 * Content-Length headers, answers GET with a fixed status text and hands POST to RouteRequest.
 * Other methods, and requests whose reply buffer cannot be made, have their connection freed
 * without a reply. ConfigureServer and ConfigureTlsServer install the callback, the guard and the
 * size limits on an evhttp server.
 */
#include "plugin/request_handler.h"

#include <event2/buffer.h>
#include <event2/bufferevent_ssl.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "plugin/connection_guard.h"
#include "plugin/plugin_log.h"
#include "plugin/request_parser.h"
#include "plugin/request_routing.h"

namespace {

constexpr const char* kRunningText = "CA Plugin Server is Running...";

// Retries the allocation once, so null comes back only when both attempts fail; callers then close
// the request unanswered.
evbuffer* NewOutputBuffer() {
  evbuffer* out = evbuffer_new();
  if (!out) out = evbuffer_new();
  return out;
}

// A request the service does not answer: once it has been read nothing more
// will happen on its connection, so the connection goes now (the request
// with it) instead of holding a descriptor until some time-out.
void CloseUnanswered(evhttp_request* request) {
  evhttp_connection* connection = evhttp_request_get_connection(request);
  if (connection) evhttp_connection_free(connection);
}

// Every Content-Length of the request is plain decimal digits, and they all
// say the same.
bool LengthIsPlain(evhttp_request* request) {
  const evkeyvalq* headers = evhttp_request_get_input_headers(request);
  const char* first = nullptr;
  // Walks every header rather than stopping at the first match, so a second Content-Length is
  // compared too. "20" twice passes, "20" then "020" fails on strcmp, "+20" fails because strspn
  // stops at the sign, and no Content-Length at all passes.
  for (const evkeyval* h = headers->tqh_first; h; h = h->next.tqe_next) {
    if (strcasecmp(h->key, "Content-Length") != 0) continue;
    const char* value = h->value;
    if (*value == '\0' || std::strspn(value, "0123456789") != std::strlen(value)) return false;
    if (first && std::strcmp(first, value) != 0) return false;
    first = value;
  }
  return true;
}

void AnswerGet(evhttp_request* request) {
  CPluginLog(kPluginLogInfo, "Do GET Start");
  evbuffer* in = evhttp_request_get_input_buffer(request);
  // The GET body is discarded unread; the reply is the same text whatever was sent.
  evbuffer_drain(in, evbuffer_get_length(in));
  evbuffer* out = NewOutputBuffer();
  if (!out) {
    CPluginLog(kPluginLogError, "evbuffer_new Failed to create response buffer.");
    CloseUnanswered(request);
    return;
  }
  evbuffer_add(out, kRunningText, std::char_traits<char>::length(kRunningText));
  evhttp_send_reply(request, HTTP_OK, "OK", out);
  evbuffer_free(out);
}

void AnswerPost(evhttp_request* request, CConnectionGuard* guard) {
  evbuffer* in = evhttp_request_get_input_buffer(request);
  size_t length = evbuffer_get_length(in);
  std::string body;
  // Pulling up with -1 makes the whole body contiguous so it can be copied in one piece; an empty
  // buffer is never pulled up and the body stays empty.
  const unsigned char* bytes = length > 0 ? evbuffer_pullup(in, -1) : nullptr;
  if (bytes) body.assign(reinterpret_cast<const char*>(bytes), length);
  // An empty form is logged and routed like any other (support reads the log
  // to see what a page sent), but answered not at all.
  CPluginLog(kPluginLogDebug, "length = %d , post data = %s", static_cast<int>(length),
             CRequestParser::WithoutPins(body).c_str());
  std::string answer = RouteRequest(body.data(), body.size());
  // The guard learns that the operation ended as soon as routing returns, before any reply is
  // built, and also for an empty form.
  if (guard) guard->OperationEnded(request);
  if (length == 0) {
    CloseUnanswered(request);
    return;
  }

  evkeyvalq* headers = evhttp_request_get_output_headers(request);
  evhttp_add_header(headers, "Access-Control-Allow-Credentials", "true");
  evhttp_add_header(headers, "Content-Type", "application/x-www-form-urlencoded");
  evhttp_add_header(headers, "Access-Control-Allow-Origin", "*");
  evhttp_add_header(headers, "Access-Control-Allow-Methods", "GET,POST");
  evbuffer* out = NewOutputBuffer();
  if (!out) {
    CPluginLog(kPluginLogError, "evbuffer_new Failed to create response buffer.");
    CloseUnanswered(request);
    return;
  }
  evbuffer_add(out, answer.data(), answer.size());
  evhttp_send_reply_start(request, HTTP_OK, "OK");
  evhttp_send_reply_chunk(request, out);
  evhttp_send_reply_end(request);
  evbuffer_free(out);
}

// Tells the guard the request is here; false when its connection was closed
// as one too many.
bool Arrived(evhttp_request* request, void* arg) {
  auto* guard = static_cast<CConnectionGuard*>(arg);
  // Without a guard every request is accepted.
  return !guard || guard->RequestArrived(request);
}

void Serve(evhttp_request* request, CConnectionGuard* guard) {
  CPluginLogRequestScope logScope;
  CPluginLog(kPluginLogInfo, "%s %s", "HttpServerRecv_CallBack", "Start");
  // Checked before the method, so a GET with bad lengths is refused as well.
  if (!LengthIsPlain(request)) {
    CPluginLog(kPluginLogError, "%s", "conflicting or signed Content-Length: refused");
    evhttp_send_error(request, HTTP_BADREQUEST, "Bad Request");
    return;
  }
  switch (evhttp_request_get_command(request)) {
    case EVHTTP_REQ_GET:
      AnswerGet(request);
      break;
    case EVHTTP_REQ_POST:
      AnswerPost(request, guard);
      break;
    default:
      CloseUnanswered(request);  // OPTIONS included: no answer
      break;
  }
}

void TlsServerRecv_CallBack(evhttp_request* request, void* arg) {
  if (!Arrived(request, arg)) return;
  evhttp_connection* connection = evhttp_request_get_connection(request);
  bufferevent* bev = connection ? evhttp_connection_get_bufferevent(connection) : nullptr;
  // bufferevent_openssl_get_ssl yields null for a connection without OpenSSL, which is how a
  // plain-text request on the HTTPS port is recognised.
  if (!bev || !bufferevent_openssl_get_ssl(bev)) {
    CPluginLog(kPluginLogError, "%s", "a request on the HTTPS listener came without TLS");
    CloseUnanswered(request);
    return;
  }
  Serve(request, static_cast<CConnectionGuard*>(arg));
}

}  // namespace

void HttpServerRecv_CallBack(evhttp_request* request, void* arg) {
  if (!Arrived(request, arg)) return;
  Serve(request, static_cast<CConnectionGuard*>(arg));
}

void ConfigureTlsServer(evhttp* http, CConnectionGuard& guard) {
  // ConfigureServer installs the plain callback; the gencb set afterwards replaces it, so this
  // order must stay.
  ConfigureServer(http, guard);
  evhttp_set_gencb(http, TlsServerRecv_CallBack, &guard);
}

void ConfigureServer(evhttp* http, CConnectionGuard& guard) {
  evhttp_set_gencb(http, HttpServerRecv_CallBack, &guard);
  guard.Attach(http);
  evhttp_set_max_body_size(http, static_cast<ev_ssize_t>(kMaxBodyBytes));
  evhttp_set_max_headers_size(http, static_cast<ev_ssize_t>(kMaxHeaderBytes));
  // Every method is allowed at the HTTP layer so that each one reaches Serve, whose default case
  // closes all but GET and POST without a reply.
  evhttp_set_allowed_methods(http, EVHTTP_REQ_GET | EVHTTP_REQ_POST | EVHTTP_REQ_HEAD |
                                       EVHTTP_REQ_PUT | EVHTTP_REQ_DELETE | EVHTTP_REQ_OPTIONS |
                                       EVHTTP_REQ_TRACE | EVHTTP_REQ_CONNECT | EVHTTP_REQ_PATCH);
}
