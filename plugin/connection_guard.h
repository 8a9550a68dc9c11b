// What keeps a listener serving while pages (or anything else on this
// computer) misbehave. The HTTP library alone lets one client hold a
// connection for ever by sending a byte now and then (its time-out starts
// again on every byte), accepts as many connections as there are
// descriptors, and, once none are left, retries accept() without pause,
// warning on every attempt. The guard
// - gives every request a deadline for its head and body that no byte moves,
//   starting when its connection is accepted or its previous answer is sent;
// - holds at most a fixed number of connections per listener, closing any
//   beyond them as soon as they are accepted, so the others keep being served;
// - stops accepting for a moment when accept() fails (no descriptors left),
//   saying so once per pause.
#pragma once

#include <event2/util.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

struct bufferevent;
struct event;
struct event_base;
struct evconnlistener;
struct evhttp;
struct evhttp_bound_socket;
struct evhttp_connection;
struct evhttp_request;

struct ListenerLimits {
  // The library's own time-out: a connection that sends nothing for this
  // long is closed.
  int idleTimeoutSeconds = 30;
  // A whole request, head and body, must have arrived this long after its
  // connection was accepted or its previous answer was sent.
  int requestDeadlineMs = 30000;
  // Connections open at once; one more is closed as soon as it is accepted.
  size_t maxConnections = 256;
  // How long the listener stops accepting after accept() failed.
  int acceptPauseMs = 100;
};

// The limits of a listener with the connection time-out `timeoutSeconds`:
// a request has as long as the time-out to arrive. The test-only variable
// ORVA_SOLVANE_REQUEST_DEADLINE_MS (milliseconds) shortens the deadline.
ListenerLimits ListenerLimitsFor(int timeoutSeconds);

// Makes the buffered connection for a socket the listener accepted (the
// library gives it the socket afterwards); null when it cannot.
using ConnectionFactory = bufferevent* (*)(event_base* base, void* arg);

class CConnectionGuard {
 public:
  // `listener` names it in notices ("HTTP", "HTTPS"). Without a factory,
  // connections are plain sockets.
  CConnectionGuard(event_base* base, const ListenerLimits& limits, const char* listener,
                   ConnectionFactory factory = nullptr, void* factoryArg = nullptr);
  // Must go after evhttp_free of the server it guards and before the event
  // base is freed.
  ~CConnectionGuard();
  CConnectionGuard(const CConnectionGuard&) = delete;
  CConnectionGuard& operator=(const CConnectionGuard&) = delete;

  // Makes every connection of `http` through the guard, and sets the
  // library's time-out from the limits.
  void Attach(evhttp* http);
  // Pauses accepting on `bound` whenever accept() fails.
  void WatchAccepts(evhttp_bound_socket* bound);

  // Called by the request handler first: the request has arrived whole, so
  // its deadline stops; the next one starts when its answer has been sent.
  // False when the connection was one too many: it is closed (the request
  // with it) and must not be touched.
  bool RequestArrived(evhttp_request* request);

  // Called by the request handler once its operation has ended, before it
  // answers. The operation may have held the loop for longer than the
  // library's time-out (the PIN prompt stays open up to 21 s): the time-out
  // of the connection counts from now, so the answer still goes out.
  void OperationEnded(evhttp_request* request);

  // Connections accepted and not yet closed.
  size_t OpenConnections() const { return watched_.size(); }
  const ListenerLimits& limits() const { return limits_; }

 private:
  struct Watched;

  static bufferevent* NewConnection(event_base* base, void* arg);
  static void OnTimer(evutil_socket_t, short, void* arg);
  static void OnClosed(evhttp_connection* connection, void* arg);
  static void OnAnswered(evhttp_request* request, void* arg);
  static void OnAcceptError(evconnlistener* listener, void* arg);
  static void OnResume(evutil_socket_t, short, void* arg);

  // Learns the library's connection object of `w`; false when the library
  // has freed it already (`w` is then gone too).
  bool Adopt(Watched* w, evhttp_connection* connection);
  void ArmDeadline(Watched* w);
  void Forget(Watched* w);
  void PauseAccepting(evconnlistener* listener, int error);

  event_base* base_;
  ListenerLimits limits_;
  std::string listener_;
  ConnectionFactory factory_;
  void* factoryArg_;
  // By the buffered connection each was made with.
  std::unordered_map<bufferevent*, std::unique_ptr<Watched>> watched_;
  event* resume_ = nullptr;
  evconnlistener* paused_ = nullptr;
};
