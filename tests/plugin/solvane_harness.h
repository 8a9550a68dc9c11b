// Running Solvane as a process for tests: TLS files, ports, an HTTP(S) client.
#pragma once

#include <string>
#include <vector>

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
  SolvaneProcess(const std::vector<int>& httpsPorts, const std::vector<int>& httpPorts,
                 const std::string& workDir, const std::string& outputStem = {});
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

// The local addresses (as the kernel lists them, e.g. "0100007F" for
// 127.0.0.1) of the TCP sockets listening on `port`.
std::vector<std::string> ListeningAddresses(int port);

std::string HttpUrl(int port);
std::string HttpsUrl(int port);

}  // namespace solvane_test
