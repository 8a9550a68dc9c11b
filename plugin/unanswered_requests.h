// Requests the service leaves without an answer (empty POST, OPTIONS and
// other methods). Once a request has been handed over, the HTTP library
// stops reading its connection and runs no time-out for it: left alone, the
// connection and the request would stay open for good, and a page could use
// up the process's connections and memory. These helpers close such a
// connection when the listener's time-out has passed, which frees both.
#pragma once

#include <cstddef>

struct evhttp_request;

// Leaves `request` unanswered; its connection is closed after
// `timeoutSeconds`, or earlier when the library ends it.
void KeepUnanswered(evhttp_request* request, int timeoutSeconds);

// Unanswered requests of the calling thread whose connection is still open.
size_t UnansweredCount();
