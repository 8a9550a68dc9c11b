// The request handler both listeners serve: GET says the service runs, POST
// is routed as a plug-in request, anything else is left unanswered and its
// connection closed at once.
#pragma once

#include <cstddef>

class CConnectionGuard;
struct evhttp;
struct evhttp_request;

// A page may not make the service hold more than this per request: a larger
// body is refused by the HTTP layer (the connection closed) before anything
// is routed, so pages cannot make the service exhaust its memory.
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;

// `arg` is the listener's CConnectionGuard (or null, for a server without
// one). A request whose Content-Length headers disagree or are not plain
// digits ("+20") is refused with 400: the HTTP library would take the first
// one it finds and read it as a signed number, and another reader of the same
// bytes could see a different request.
void HttpServerRecv_CallBack(evhttp_request* request, void* arg);

// Sets the handler, the guard (deadlines, connection cap, time-out) and the
// size limits on a server. The guard must outlive the server.
void ConfigureServer(evhttp* http, CConnectionGuard& guard);

// The same for the HTTPS listener, whose handler answers only requests that
// came through TLS: when TLS cannot be set up for a connection, the HTTP
// library serves it in plain text, and such a request is left unanswered.
void ConfigureTlsServer(evhttp* http, CConnectionGuard& guard);
