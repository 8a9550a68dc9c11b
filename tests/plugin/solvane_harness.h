// Running Solvane as a process for tests: TLS files, ports, an HTTP(S) client.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/connection_guard.h"

struct event_base;
struct evhttp;

namespace solvane_test {

// A reply as the client saw it. `curlCode` is 0 when a whole reply came.
struct Reply {
  int curlCode = -1;
  long status = 0;
  std::vector<std::string> headers;  // "Name: value", in the order received
  std::string body;
  double seconds = 0;  // time the exchange took
};

struct RequestOptions {
  std::string method = "GET";
  std::string body;
  bool sendBody = false;  // POST the body (even when empty)
  bool chunked = false;   // send the body chunked instead of with a length
  std::string caFile;     // trust anchor for https:// addresses
  long timeoutMs = 5000;
};

Reply Request(const std::string& url, const RequestOptions& options = {});
Reply Post(const std::string& url, const std::string& body, const std::string& caFile = {});

// Runs solvane-tls-files for the install folder of this test's drive C:.
// True when it made the three files.
bool MakeTlsFiles();
std::string InstallFolder();  // "C:\ORVA\KestoClient" as a host path
std::string CaFile();

// Three loopback ports nothing is bound to now, as "p1,p2,p3", and the list.
std::vector<int> UnusedPorts(int count);
std::string PortList(const std::vector<int>& ports);

// The debug log of today (UTC), empty when it does not exist.
std::string DebugLogText();

// One running copy of Solvane, ended when the object goes.
class SolvaneProcess {
 public:
  // Starts the program with these candidate port lists (empty: the
  // built-in ones) and `workDir` as its current directory. With an
  // `outputStem` its standard output goes to outputStem + ".out" and its
  // standard error to outputStem + ".err"; without one both are discarded.
  // With a `fileLimit` the program may have at most that many descriptors
  // open (set in the child before the program starts).
  SolvaneProcess(const std::vector<int>& httpsPorts, const std::vector<int>& httpPorts,
                 const std::string& workDir, const std::string& outputStem = {},
                 int fileLimit = 0);
  ~SolvaneProcess();
  SolvaneProcess(const SolvaneProcess&) = delete;
  SolvaneProcess& operator=(const SolvaneProcess&) = delete;

  int pid() const { return pid_; }
  void Stop();

 private:
  int pid_ = -1;
};

// Holds 127.0.0.1:port bound but not listening, without address reuse: a
// probe finds nothing there, yet the listener's bind fails until Release().
class BoundPort {
 public:
  explicit BoundPort(int port);
  ~BoundPort() { Release(); }
  BoundPort(const BoundPort&) = delete;
  BoundPort& operator=(const BoundPort&) = delete;

  bool bound() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// Polls until a GET to `url` answers "CA Plugin Server is Running..."; false
// when `timeoutMs` passes first.
bool WaitForListener(const std::string& url, long timeoutMs, const std::string& caFile = {});

// A TCP socket of this machine as the kernel lists it: the local address
// in hexadecimal (e.g. "0100007F" for 127.0.0.1) and the state ("0A"
// listening, "01" connected, "06" waiting out a closed connection...).
struct TcpSocket {
  std::string address;
  std::string state;
};

// Every TCP socket whose local port is `port`, over IPv4 and IPv6.
std::vector<TcpSocket> SocketsOnLocalPort(int port);

// The local addresses of the TCP sockets listening on `port`.
std::vector<std::string> ListeningAddresses(int port);

// Whether a listener could not bind `port` on 127.0.0.1 right now: another
// listener has it, or a connection (live or just closed) took it as its own
// end.
bool PortHeld(int port);

// Whether a socket other than a listener has `port` as its local end, such
// as another program's outgoing connection or its leftover.
bool HeldByAnotherSocket(int port);

// A TCP client on 127.0.0.1 that sends exactly the bytes it is given, for
// what a browser would never send. Its socket is not inherited by programs
// the test starts.
class RawClient {
 public:
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // Whether the peer has closed the connection (end of stream or reset);
  // waits up to `timeoutMs` for that, 0 to look without waiting. Bytes that
  // arrive on the way are kept in received().
  bool ClosedByPeer(int timeoutMs = 0);
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

// The service's request handler on a server in this process, on a loopback
// port the system chooses, with a guard of its own. The test's thread runs
// its event loop.
class LoopbackServer {
 public:
  // With `tlsHandler` the server has the HTTPS listener's handler (but no
  // TLS: it then answers nothing).
  explicit LoopbackServer(const ListenerLimits& limits, bool tlsHandler = false);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  CConnectionGuard& guard() { return *guard_; }
  // Runs the loop in short turns until `done` holds or `timeoutMs` pass;
  // what `done` says at the end.
  bool RunUntil(const std::function<bool()>& done, long timeoutMs);

 private:
  event_base* base_ = nullptr;
  evhttp* http_ = nullptr;
  std::unique_ptr<CConnectionGuard> guard_;
  int port_ = 0;
};

// Sets an environment variable for the life of the object (programs started
// meanwhile inherit it), then restores what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

std::string HttpUrl(int port);
std::string HttpsUrl(int port);

}  // namespace solvane_test
