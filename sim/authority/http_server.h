// A small HTTP/1.x server on 127.0.0.1 for the simulator: one thread per
// connection, one request per connection (answers close it), the exact bytes
// of every request kept, and answers that can be delayed or broken off on
// purpose to play a failing server.
#pragma once

#include <atomic>
#include <condition_variable>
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

class HttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  explicit HttpServer(Handler handler) : handler_(std::move(handler)) {}
  ~HttpServer() { Stop(); }

  // Listens on 127.0.0.1:`port` (0: an ephemeral port). False on failure.
  bool Start(int port);
  int Port() const { return port_; }
  void Stop();

  // Largest request head and body accepted.
  static constexpr size_t kMaxHead = 64 * 1024;
  static constexpr size_t kMaxBody = 32u << 20;

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool ReadRequest(int fd, HttpRequest& request);
  void Answer(int fd, const HttpRequest& request, const HttpAnswer& answer);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
  std::set<int> open_;  // connections being served, shut down by Stop
};

const char* ReasonPhrase(int status);

}  // namespace authority
