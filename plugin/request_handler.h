// The request handler both listeners serve: GET says the service runs, POST
// is routed as a plug-in request, anything else is left unanswered.
#pragma once

#include <cstddef>

struct evhttp;
struct evhttp_request;

// A page may not make the service hold more than this per request: a larger
// body is refused by the HTTP layer (the connection closed) before anything
// is routed, so pages cannot make the service exhaust its memory.
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;

// `arg` carries the listener's connection time-out in seconds, after which
// an unanswered request's connection is closed.
void HttpServerRecv_CallBack(evhttp_request* request, void* arg);

// Sets the handler, the connection time-out and the size limits on a server.
void ConfigureServer(evhttp* http, int timeoutSeconds);

// The same for the HTTPS listener, whose handler answers only requests that
// came through TLS: when TLS cannot be set up for a connection, the HTTP
// library serves it in plain text, and such a request is left unanswered.
void ConfigureTlsServer(evhttp* http, int timeoutSeconds);
