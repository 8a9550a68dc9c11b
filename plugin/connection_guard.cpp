#include "plugin/connection_guard.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "plugin/plugin_log.h"

namespace {

constexpr const char* kDeadlineVariable = "ORVA_SOLVANE_REQUEST_DEADLINE_MS";

timeval Milliseconds(int ms) {
  return timeval{ms / 1000, (ms % 1000) * 1000};
}

// The library hands an accept error to the listener's owner (the server),
// not to us: this finds the guard of a listener. Both listener threads use it.
struct WatchedListeners {
  std::mutex mutex;
  std::map<evconnlistener*, CConnectionGuard*> guards;
};

WatchedListeners& Listeners() {
  static WatchedListeners* listeners = new WatchedListeners();  // used until the process ends
  return *listeners;
}

}  // namespace

struct CConnectionGuard::Watched {
  CConnectionGuard* guard = nullptr;
  bufferevent* bev = nullptr;
  // First fires at once to learn the connection object, then at the deadline.
  event* timer = nullptr;
  evhttp_connection* connection = nullptr;  // known from the first turn of the loop
  bool refused = false;                     // one too many: closed once known
  bool busy = false;                        // a request arrived and is being answered
};

ListenerLimits ListenerLimitsFor(int timeoutSeconds) {
  ListenerLimits limits;
  limits.idleTimeoutSeconds = timeoutSeconds;
  limits.requestDeadlineMs = timeoutSeconds * 1000;
  if (const char* value = std::getenv(kDeadlineVariable)) {
    char* end = nullptr;
    long ms = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && ms > 0 && ms < limits.requestDeadlineMs)
      limits.requestDeadlineMs = static_cast<int>(ms);
  }
  return limits;
}

CConnectionGuard::CConnectionGuard(event_base* base, const ListenerLimits& limits,
                                   const char* listener, ConnectionFactory factory,
                                   void* factoryArg)
    : base_(base),
      limits_(limits),
      listener_(listener ? listener : ""),
      factory_(factory),
      factoryArg_(factoryArg) {
  resume_ = evtimer_new(base_, OnResume, this);
}

CConnectionGuard::~CConnectionGuard() {
  {
    WatchedListeners& l = Listeners();
    std::lock_guard<std::mutex> lock(l.mutex);
    for (auto it = l.guards.begin(); it != l.guards.end();)
      it = it->second == this ? l.guards.erase(it) : std::next(it);
  }
  if (resume_) event_free(resume_);
  for (auto& [bev, w] : watched_) {
    if (w->connection)
      evhttp_connection_set_closecb(w->connection, nullptr, nullptr);
    else
      bufferevent_decref(bev);
    event_free(w->timer);
  }
}

void CConnectionGuard::Attach(evhttp* http) {
  evhttp_set_bevcb(http, NewConnection, this);
  evhttp_set_timeout(http, limits_.idleTimeoutSeconds);
}

void CConnectionGuard::WatchAccepts(evhttp_bound_socket* bound) {
  evconnlistener* listener = bound ? evhttp_bound_socket_get_listener(bound) : nullptr;
  if (!listener) return;
  {
    WatchedListeners& l = Listeners();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.guards[listener] = this;
  }
  evconnlistener_set_error_cb(listener, OnAcceptError);
}

bufferevent* CConnectionGuard::NewConnection(event_base* base, void* arg) {
  auto* guard = static_cast<CConnectionGuard*>(arg);
  bufferevent* bev = guard->factory_ ? guard->factory_(base, guard->factoryArg_)
                                     : bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
  if (!bev) return nullptr;
  auto w = std::make_unique<Watched>();
  w->guard = guard;
  w->bev = bev;
  w->refused = guard->watched_.size() >= guard->limits_.maxConnections;
  w->timer = evtimer_new(base, OnTimer, w.get());
  // Without a timer (no memory) the connection goes unwatched, under the
  // library's time-out alone.
  if (!w->timer) return bev;
  // The library makes its connection object around `bev` once this returns;
  // the first turn of the loop learns it. Until then this reference keeps
  // `bev` from being freed, so one that the library drops at once is never
  // looked at after it is gone.
  bufferevent_incref(bev);
  timeval now{0, 0};
  evtimer_add(w->timer, &now);
  guard->watched_[bev] = std::move(w);
  return bev;
}

bool CConnectionGuard::Adopt(Watched* w, evhttp_connection* connection) {
  if (connection) {
    evtimer_del(w->timer);
  } else {
    bufferevent_event_cb eventcb = nullptr;
    void* cbarg = nullptr;
    bufferevent_getcb(w->bev, nullptr, nullptr, &eventcb, &cbarg);
    // The library's callbacks carry its connection object; a freed
    // buffered connection has none.
    connection = static_cast<evhttp_connection*>(cbarg);
    if (!eventcb || !connection || evhttp_connection_get_bufferevent(connection) != w->bev) {
      Forget(w);
      return false;
    }
  }
  w->connection = connection;
  evhttp_connection_set_closecb(connection, OnClosed, w);
  bufferevent_decref(w->bev);
  return true;
}

void CConnectionGuard::ArmDeadline(Watched* w) {
  timeval after = Milliseconds(limits_.requestDeadlineMs);
  evtimer_add(w->timer, &after);
}

void CConnectionGuard::Forget(Watched* w) {
  if (!w->connection) bufferevent_decref(w->bev);
  event_free(w->timer);
  watched_.erase(w->bev);
}

void CConnectionGuard::OnTimer(evutil_socket_t, short, void* arg) {
  auto* w = static_cast<Watched*>(arg);
  CConnectionGuard* guard = w->guard;
  if (!w->connection) {
    if (!guard->Adopt(w, nullptr)) return;
    if (w->refused) {
      evhttp_connection_free(w->connection);  // forgets `w` through OnClosed
      return;
    }
    if (!w->busy) guard->ArmDeadline(w);
    return;
  }
  if (w->busy) return;
  CPluginLog(kPluginLogInfo, "%s request not complete within %d ms: connection closed",
             guard->listener_.c_str(), guard->limits_.requestDeadlineMs);
  evhttp_connection_free(w->connection);
}

void CConnectionGuard::OnClosed(evhttp_connection*, void* arg) {
  auto* w = static_cast<Watched*>(arg);
  w->guard->Forget(w);
}

bool CConnectionGuard::RequestArrived(evhttp_request* request) {
  evhttp_connection* connection = evhttp_request_get_connection(request);
  if (!connection) return true;
  auto it = watched_.find(evhttp_connection_get_bufferevent(connection));
  if (it == watched_.end()) return true;
  Watched* w = it->second.get();
  if (!w->connection && !Adopt(w, connection)) return true;
  if (w->refused) {
    evhttp_connection_free(connection);
    return false;
  }
  w->busy = true;
  evtimer_del(w->timer);
  evhttp_request_set_on_complete_cb(request, OnAnswered, w);
  return true;
}

void CConnectionGuard::OperationEnded(evhttp_request* request) {
  evhttp_connection* connection = evhttp_request_get_connection(request);
  if (!connection) return;
  // The loop's clock stood still while the operation ran; time-outs set
  // now would count from before it.
  event_base_update_cache_time(base_);
  evhttp_connection_set_timeout(connection, limits_.idleTimeoutSeconds);
}

void CConnectionGuard::OnAnswered(evhttp_request*, void* arg) {
  auto* w = static_cast<Watched*>(arg);
  // A connection kept open waits for its next request from now on.
  w->busy = false;
  w->guard->ArmDeadline(w);
}

void CConnectionGuard::OnAcceptError(evconnlistener* listener, void*) {
  const int error = EVUTIL_SOCKET_ERROR();
  CConnectionGuard* guard = nullptr;
  {
    WatchedListeners& l = Listeners();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.guards.find(listener);
    if (it != l.guards.end()) guard = it->second;
  }
  if (guard) guard->PauseAccepting(listener, error);
}

void CConnectionGuard::PauseAccepting(evconnlistener* listener, int error) {
  // Accepting again at once would fail again at once: the socket stays
  // readable while connections wait, and the loop would spin on it.
  evconnlistener_disable(listener);
  paused_ = listener;
  timeval after = Milliseconds(limits_.acceptPauseMs);
  if (!resume_ || evtimer_add(resume_, &after) != 0) evconnlistener_enable(listener);
  char buffer[128];
  const char* reason = strerror_r(error, buffer, sizeof(buffer));
  std::fprintf(stderr, "Solvane: the %s listener cannot accept a connection (%s); paused for %d ms\n",
               listener_.c_str(), reason, limits_.acceptPauseMs);
  std::fflush(stderr);
  CPluginLog(kPluginLogError, "%s accept failed (%s): paused for %d ms", listener_.c_str(), reason,
             limits_.acceptPauseMs);
}

void CConnectionGuard::OnResume(evutil_socket_t, short, void* arg) {
  auto* guard = static_cast<CConnectionGuard*>(arg);
  if (guard->paused_) evconnlistener_enable(guard->paused_);
  guard->paused_ = nullptr;
}
