#include "plugin/unanswered_requests.h"

#include <event2/event.h>
#include <event2/http.h>

#include <unordered_map>

namespace {

struct Waiting {
  evhttp_request* request;
  event* timer;
};

// Each listener runs its own event loop on its own thread, and a connection
// carries at most one request at a time, so one map per thread suffices.
thread_local std::unordered_map<evhttp_connection*, Waiting> t_waiting;

void Forget(std::unordered_map<evhttp_connection*, Waiting>::iterator it) {
  event_free(it->second.timer);
  t_waiting.erase(it);
}

void OnTimeout(evutil_socket_t, short, void* arg) {
  auto* connection = static_cast<evhttp_connection*>(arg);
  auto it = t_waiting.find(connection);
  if (it == t_waiting.end()) return;
  Forget(it);
  // Frees the request still queued on it, too.
  evhttp_connection_free(connection);
}

// The library finished the request itself (it answered an error) and frees
// it; nothing is left to do here.
void OnComplete(evhttp_request* request, void*) {
  for (auto it = t_waiting.begin(); it != t_waiting.end(); ++it) {
    if (it->second.request == request) {
      Forget(it);
      return;
    }
  }
}

void OnClose(evhttp_connection* connection, void*) {
  auto it = t_waiting.find(connection);
  if (it == t_waiting.end()) return;
  evhttp_request* request = it->second.request;
  Forget(it);
  // A request still queued on its connection is freed with it; one the
  // library detached (peer gone) is left to its owner, which is us.
  if (evhttp_request_get_connection(request) == nullptr) evhttp_request_free(request);
}

}  // namespace

void KeepUnanswered(evhttp_request* request, int timeoutSeconds) {
  evhttp_connection* connection = evhttp_request_get_connection(request);
  if (!connection) return;
  event* timer = evtimer_new(evhttp_connection_get_base(connection), OnTimeout, connection);
  if (!timer) {
    evhttp_connection_free(connection);  // cannot watch it: close it now
    return;
  }
  timeval after{timeoutSeconds, 0};
  evtimer_add(timer, &after);
  auto old = t_waiting.find(connection);
  if (old != t_waiting.end()) Forget(old);
  t_waiting[connection] = Waiting{request, timer};
  evhttp_request_set_on_complete_cb(request, OnComplete, nullptr);
  evhttp_connection_set_closecb(connection, OnClose, nullptr);
}

size_t UnansweredCount() {
  return t_waiting.size();
}
