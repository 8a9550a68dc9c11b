// A small HTTP/1.x server on 127.0.0.1 for the simulator: one request per
// connection (answers close it), the exact bytes of every request kept, and
// answers that can be delayed or broken off on purpose to play a failing
// server. Its resources are bounded: a connection waits, without a thread,
// until its first bytes arrive or it has been silent too long; a fixed pool
// of workers serves the requests; bodies over the limit are refused with 413
// from their Content-Length, before they are read.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace authority {

struct HttpRequest {
  std::string raw;  // every byte received, head and body
  std::string method;
  std::string target;  // as in the request line
  std::string path;    // target without its query
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool complete = false;  // false: the peer closed or the request was malformed

  // First header of that name (any case); empty when absent.
  std::string Header(const std::string& name) const;
};

enum class DropMode {
  None,
  BeforeAnswer,  // close without a byte of answer
  MidHead,       // send part of the head, then close
  MidBody,       // send the head and half the body, then close
};

struct HttpAnswer {
  int status = 200;
  std::string contentType = "text/plain;charset=UTF-8";
  std::string body;
  int delayMs = 0;
  DropMode drop = DropMode::None;
  // Further header lines ("Location", "WWW-Authenticate"), sent after the fixed ones.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ServerLimits {
  size_t maxBody = size_t{2} << 20;  // larger bodies are refused with 413 before they are read
  // The admin endpoint's own limit: scripted answers may be large on purpose.
  size_t maxAdminBody = size_t{64} << 20;
  int workers = 4;                   // requests served at once
  int idleTimeoutMs = 10000;         // a connection silent this long is closed
  int requestTimeoutMs = 60000;      // a whole request must arrive within this
  size_t maxWaiting = 256;           // connections accepted and not yet served
};

class HttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  explicit HttpServer(Handler handler, ServerLimits limits = {})
      : handler_(std::move(handler)), limits_(limits) {}
  ~HttpServer() { Stop(); }

  // Listens on 127.0.0.1:`port` (0: an ephemeral port). False on failure.
  bool Start(int port);
  int Port() const { return port_; }
  void Stop();

  // Largest request head accepted.
  static constexpr size_t kMaxHead = 64 * 1024;

 private:
  // How the reading of a request ended.
  enum class ReadEnd { kComplete, kPartial, kTooLarge, kUnsupported };

  void AcceptLoop();
  void WorkLoop();
  void Serve(int fd);
  ReadEnd ReadRequest(int fd, HttpRequest& request);
  bool Receive(int fd, char* buffer, size_t size, ssize_t& n,
               std::chrono::steady_clock::time_point deadline);
  void Answer(int fd, const HttpAnswer& answer);
  void Close(int fd);

  Handler handler_;
  ServerLimits limits_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<int> queue_;  // connections with bytes to read, for the workers
  std::set<int> open_;     // connections being served, shut down by Stop
};

const char* ReasonPhrase(int status);

}  // namespace authority
