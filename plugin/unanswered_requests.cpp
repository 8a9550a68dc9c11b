#include "plugin/unanswered_requests.h"

#include <event2/http.h>

#include <unordered_map>

namespace {

// Each listener runs its own event loop on its own thread, and a connection
// carries at most one request at a time, so one map per thread suffices.
thread_local std::unordered_map<evhttp_connection*, evhttp_request*> t_waiting;

void Forget(evhttp_request* request) {
  for (auto it = t_waiting.begin(); it != t_waiting.end(); ++it) {
    if (it->second == request) {
      t_waiting.erase(it);
      return;
    }
  }
}

// The library finished the request itself (it answered an error): it frees
// it, so it must not be freed again here.
void OnComplete(evhttp_request* request, void*) { Forget(request); }

void OnClose(evhttp_connection* connection, void*) {
  auto it = t_waiting.find(connection);
  if (it == t_waiting.end()) return;
  evhttp_request* request = it->second;
  t_waiting.erase(it);
  // A request still attached to its connection is freed with it; one that
  // was detached (time-out, peer gone) is ours to free.
  if (evhttp_request_get_connection(request) == nullptr) evhttp_request_free(request);
}

}  // namespace

void KeepUnanswered(evhttp_request* request) {
  evhttp_connection* connection = evhttp_request_get_connection(request);
  if (!connection) return;
  t_waiting[connection] = request;
  evhttp_request_set_on_complete_cb(request, OnComplete, nullptr);
  evhttp_connection_set_closecb(connection, OnClose, nullptr);
}

size_t UnansweredCount() { return t_waiting.size(); }
