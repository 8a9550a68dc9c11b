/*
 * Serves HTTP/1.1 on the loopback interface, one request per connection. An accept thread polls
 * the listening socket and connections that have sent nothing yet, and moves each connection that
 * becomes readable into queue_. Worker threads take connections from queue_ under mutex_, read one
 * request with ReadRequest and pass it to handler_. They then write the answer and close. open_
 * records the connections workers hold, so that Stop can shut them down and wake the workers.
 */
#include "sim/authority/http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace authority {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Retries on EINTR and loops over partial sends. MSG_NOSIGNAL turns a closed peer into a false
// return instead of SIGPIPE, and a zero-byte send also ends in false.
bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The match is case-insensitive and the first header of that name wins. An absent header and an
// empty one both give "".
std::string HttpRequest::Header(const std::string& name) const {
  std::string wanted = Lower(name);
  for (const auto& [k, v] : headers)
    if (Lower(k) == wanted) return v;
  return {};
}

// Statuses not listed get the phrase "Status", so any fault status still forms a status line.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Binds loopback only. Port 0 lets the kernel choose, and getsockname then records the real port
// in port_. At least one worker starts, even when limits_.workers is zero or negative.
bool HttpServer::Start(int port) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  int one = 1;
  // SO_REUSEADDR lets the port be bound again while earlier connections linger in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listenFd_, 64) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t length = sizeof(address);
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  for (int i = 0; i < std::max(1, limits_.workers); ++i)
    workers_.emplace_back([this] { WorkLoop(); });
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void HttpServer::Stop() {
  if (listenFd_ < 0) return;
  // stopping_ is set first so the accept loop, waiting workers and Answer delays all see it. The
  // accept loop polls with a 100 ms timeout, so the join returns within about that time.
  stopping_ = true;
  shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  close(listenFd_);
  listenFd_ = -1;
  {
    // A worker reading from a client that holds its connection open returns
    // at once when the socket is shut down.
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
    // Connections still queued are closed without an answer.
    for (int fd : queue_) close(fd);
    queue_.clear();
  }
  // Wakes idle workers; they find the queue empty and return.
  ready_.notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
}

void HttpServer::AcceptLoop() {
  // Connections accepted but silent so far: no worker is spent on them
  // until their first bytes arrive.
  struct Waiting {
    int fd;
    std::chrono::steady_clock::time_point since;
  };
  std::deque<Waiting> waiting;
  while (!stopping_) {
    std::vector<pollfd> polls;
    polls.push_back({listenFd_, POLLIN, 0});
    for (const Waiting& w : waiting) polls.push_back({w.fd, POLLIN, 0});
    // polls[0] is the listener and polls[i + 1] belongs to waiting[i], because both lists are
    // built in the same order.
    int r = poll(polls.data(), polls.size(), 100);
    if (r < 0 && errno != EINTR) break;
    auto now = std::chrono::steady_clock::now();
    std::deque<Waiting> still;
    for (size_t i = 0; i < waiting.size(); ++i) {
      const Waiting& w = waiting[i];
      // Any event, including hangup or error, hands the connection to a worker, which then meets
      // the close on its first read.
      if (polls[i + 1].revents) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(w.fd);
        ready_.notify_one();
      } else if (now - w.since > std::chrono::milliseconds(limits_.idleTimeoutMs)) {
        // A connection silent past idleTimeoutMs is closed without any answer.
        close(w.fd);
      } else {
        still.push_back(w);
      }
    }
    waiting.swap(still);
    if (!(polls[0].revents & POLLIN)) continue;
    // At most one connection is accepted per pass; further ones are picked up on the next poll.
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    size_t queued;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queued = queue_.size();
    }
    // Waiting and queued connections count together: with maxWaiting 64, 60 waiting plus 4 queued
    // refuses the next. The busy reply is sent without blocking.
    if (waiting.size() + queued >= limits_.maxWaiting) {
      // Too many at once: the newest is told so and let go.
      static const char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    waiting.push_back({fd, now});
  }
  for (const Waiting& w : waiting) close(w.fd);
}

void HttpServer::WorkLoop() {
  for (;;) {
    int fd;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // A worker returns only when woken with the queue empty, which happens during Stop.
      if (queue_.empty()) return;
      fd = queue_.front();
      queue_.pop_front();
      // The fd goes into open_ under the same lock that removed it from the queue, so Stop finds
      // every connection either queued or open.
      open_.insert(fd);
    }
    Serve(fd);
    Close(fd);
  }
}

void HttpServer::Close(int fd) {
  // Closed under the lock, so that Stop never shuts down a reused number.
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(fd);
  close(fd);
}

// Returns true with n > 0 bytes read. It returns false at the overall deadline, after
// idleTimeoutMs without data, on an error, or when the peer closes (n == 0). Each poll waits the
// lesser of idleTimeoutMs and the time left plus 1 ms; the extra millisecond keeps a
// sub-millisecond remainder from becoming a zero wait. With 2500 ms left and an idle limit of
// 1000, the poll waits 1000, and silence ends the read.
bool HttpServer::Receive(int fd, char* buffer, size_t size, ssize_t& n,
                         std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    int wait = static_cast<int>(std::min<long long>(
        limits_.idleTimeoutMs,
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // silent for the idle time: given up
    n = recv(fd, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

HttpServer::ReadEnd HttpServer::ReadRequest(int fd, HttpRequest& request) {
  // One deadline of requestTimeoutMs covers the whole request, head and body together.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.requestTimeoutMs);
  std::string& raw = request.raw;
  size_t headEnd = std::string::npos;
  size_t terminator = 0;
  char buffer[8192];
  ssize_t n = 0;
  while (headEnd == std::string::npos) {
    if (!Receive(fd, buffer, sizeof(buffer), n, deadline)) return ReadEnd::kPartial;
    raw.append(buffer, static_cast<size_t>(n));
    size_t crlf = raw.find("\r\n\r\n");
    size_t lf = raw.find("\n\n");
    // Either blank-line form ends the head, whichever comes first; terminator keeps its length so
    // the body start can be found.
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))
      headEnd = crlf, terminator = 4;
    else if (lf != std::string::npos)
      headEnd = lf, terminator = 2;
    // A head still unterminated beyond kMaxHead is given up.
    if (headEnd == std::string::npos && raw.size() > kMaxHead) return ReadEnd::kPartial;
  }

  std::string head = raw.substr(0, headEnd);
  size_t lineEnd = head.find('\n');
  std::string requestLine = Trim(head.substr(0, lineEnd));
  size_t s1 = requestLine.find(' ');
  size_t s2 = requestLine.rfind(' ');
  // The request line is split at its first and last spaces, so a target with spaces stays whole
  // and a line with a single space fails.
  if (s1 == std::string::npos || s2 == s1) return ReadEnd::kPartial;
  request.method = requestLine.substr(0, s1);
  request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  request.version = requestLine.substr(s2 + 1);
  request.path = request.target.substr(0, request.target.find('?'));
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 1;
  while (pos < head.size()) {
    size_t end = head.find('\n', pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 1;
    size_t colon = line.find(':');
    // Lines without a colon are skipped, and Trim drops the '\r' of CRLF lines.
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }

  size_t bodyStart = headEnd + terminator;
  // Any Transfer-Encoding is refused, so chunked bodies are never read.
  if (!request.Header("Transfer-Encoding").empty()) return ReadEnd::kUnsupported;
  std::string lengthText = request.Header("Content-Length");
  size_t length = 0;
  if (!lengthText.empty()) {
    // Only digits are allowed, at most 18 of them, which keeps strtoull from overflowing; a sign
    // or a longer value makes the request partial.
    if (lengthText.find_first_not_of("0123456789") != std::string::npos || lengthText.size() > 18)
      return ReadEnd::kPartial;
    unsigned long long v = std::strtoull(lengthText.c_str(), nullptr, 10);
    // Paths under /__admin/ are held to maxAdminBody instead of maxBody.
    size_t limit =
        request.path.rfind("/__admin/", 0) == 0 ? limits_.maxAdminBody : limits_.maxBody;
    if (v > limit) return ReadEnd::kTooLarge;
    length = static_cast<size_t>(v);
  }
  // 100 Continue is sent only when the body has not all arrived together with the head.
  if (Lower(request.Header("Expect")) == "100-continue" && raw.size() - bodyStart < length)
    SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  while (raw.size() - bodyStart < length) {
    // Each read asks for no more than what is still missing. Bytes beyond length that arrived with
    // the head are cut off when the body is taken.
    if (!Receive(fd, buffer, std::min(sizeof(buffer), length - (raw.size() - bodyStart)), n,
                 deadline)) {
      // The partial body is kept so the handler can see it.
      request.body = raw.substr(bodyStart);
      return ReadEnd::kPartial;
    }
    raw.append(buffer, static_cast<size_t>(n));
  }
  request.body = raw.substr(bodyStart, length);
  request.complete = true;
  return ReadEnd::kComplete;
}

void HttpServer::Serve(int fd) {
  HttpRequest request;
  ReadEnd end = ReadRequest(fd, request);
  // The answer is decided from the head alone, and the handler is not called.
  if (end == ReadEnd::kTooLarge || end == ReadEnd::kUnsupported) {
    // Refused from the head alone: nothing of the body is read or kept.
    HttpAnswer refusal;
    refusal.status = end == ReadEnd::kTooLarge ? 413 : 501;
    refusal.body = end == ReadEnd::kTooLarge
                       ? std::string("request body over the limit\n")
                       : "bodies in transfer codings are not taken\n";
    Answer(fd, refusal);
    return;
  }
  // A connection closed or silent before its first byte gets no handler call and no answer.
  if (request.raw.empty()) return;
  HttpAnswer answer = handler_(request);
  // Only a plain 200 becomes 400; another status or a drop set by the handler stands. Partial
  // requests, including a malformed request line, still reach the handler.
  if (!request.complete && answer.status == 200 && answer.drop == DropMode::None) {
    // The handler saw the partial request (and recorded it); the peer gets a clear refusal.
    answer.status = 400;
    answer.body = "incomplete request";
  }
  Answer(fd, answer);
}

void HttpServer::Answer(int fd, const HttpAnswer& answer) {
  if (answer.delayMs > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.delayMs);
    // Sleeps in 10 ms steps so that Stop cuts a long delay short.
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (answer.drop == DropMode::BeforeAnswer) return;
  // Content-Length is the full body size even for MidBody, which then sends only half: a 100-byte
  // body is announced and 50 bytes follow.
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                     ReasonPhrase(answer.status) + "\r\nContent-Type: " + answer.contentType +
                     "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                     "\r\nConnection: close\r\n";
  // Extra headers follow the fixed ones; a name already present is sent a second time.
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  if (answer.drop == DropMode::MidHead) {
    SendAll(fd, head.substr(0, head.size() / 2));
    return;
  }
  if (answer.drop == DropMode::MidBody) {
    SendAll(fd, head + answer.body.substr(0, answer.body.size() / 2));
    return;
  }
  SendAll(fd, head + answer.body);
  // Shutting down the write side marks the end of the answer; incoming data is then read and
  // discarded for up to 2 s.
  shutdown(fd, SHUT_WR);
  // Let the peer read everything before the socket goes away: what it still
  // sends is read and dropped (bounded in time), so that closing with unread
  // bytes does not reset the connection under the answer.
  char sink[8192];
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  ssize_t n = 0;
  while (!stopping_ && Receive(fd, sink, sizeof(sink), n, until)) {
  }
}

}  // namespace authority
