// Requests the service leaves without an answer (empty POST, OPTIONS and
// other methods). The HTTP library hands such a request back to its owner
// when the connection times out or the peer goes, and never frees it; left
// alone, every unanswered request would stay in memory for good. These
// helpers free it when its connection closes.
#pragma once

#include <cstddef>

struct evhttp_request;

// Leaves `request` unanswered; its memory is released with its connection.
void KeepUnanswered(evhttp_request* request);

// Unanswered requests of the calling thread still waiting for their
// connection to close.
size_t UnansweredCount();
