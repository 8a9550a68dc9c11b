/*
 * Helpers for plugin tests that drive the Solvane server from outside: libcurl requests, a
 * launcher that starts the server with its ports passed in environment variables, port probes that
 * read the kernel's TCP tables, raw sockets for hand-made bytes, and an in-process libevent
 * loopback server wrapped in the plugin's connection guard. Tests usually take ports from
 * UnusedPorts, hand them to SolvaneProcess, and call WaitForListener until the status page answers
 * before sending requests. Failures come back as empty or default replies, short port lists, -1
 * descriptors or false, not as exceptions.
 */
#include "tests/plugin/solvane_harness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <event2/event.h>
#include <event2/http.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sockets/sockets.h"
#include "plugin/plugin_log.h"
#include "plugin/request_handler.h"
#include "tests/support/test_env.h"

namespace solvane_test {
namespace {

// This is the libcurl write callback. Returning the full byte count tells libcurl that everything
// was taken; any other value would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl calls this once for each header line, with its line ending. Status lines and the blank
// line that ends the headers are dropped, leaving the name: value lines.
size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty() && line.rfind("HTTP/", 0) != 0)
    static_cast<std::vector<std::string>*>(out)->push_back(line);
  return size * count;
}

// A cursor over a chunked upload's body; body is borrowed and must outlive the transfer.
struct Upload {
  const std::string* body;
  size_t offset = 0;
};

// Copies at most one buffer's worth from offset onward, and returns 0 at the end, which libcurl
// takes as the end of the upload; for example, a 5-byte body is sent in one call, followed by a
// call returning 0.
size_t Feed(char* buffer, size_t size, size_t count, void* arg) {
  auto* up = static_cast<Upload*>(arg);
  size_t n = std::min(size * count, up->body->size() - up->offset);
  std::copy_n(up->body->data() + up->offset, n, buffer);
  up->offset += n;
  return n;
}

}  // namespace

Reply Request(const std::string& url, const RequestOptions& options) {
  // A function-local static runs the global init once per process, even when requests come from
  // several threads.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  Reply reply;
  CURL* curl = curl_easy_init();
  // Without a handle, the reply keeps its default values.
  if (!curl) return reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Stops libcurl from using signals for timeouts, which matters when requests run on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
  curl_slist* headers = nullptr;
  // An empty Expect: header stops libcurl from sending Expect: 100-continue and waiting before it
  // sends the body.
  headers = curl_slist_append(headers, "Expect:");
  // upload is declared outside the branch so that it lives until curl_easy_perform has finished
  // reading it.
  Upload upload{&options.body};
  if (options.sendBody) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (options.chunked) {
      headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, Feed);
      curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    } else {
      // The body is not copied here, and options.body stays alive through the perform call below.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(options.body.size()));
    }
  }
  // Other methods keep the body setup above and only replace the method name on the request line.
  if (options.method != "GET" && options.method != "POST")
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  reply.curlCode = curl_easy_perform(curl);
  // The status stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &reply.seconds);
  // The header list is freed only after the transfer, because libcurl reads it while performing.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

Reply Post(const std::string& url, const std::string& body, const std::string& caFile) {
  RequestOptions options;
  options.method = "POST";
  options.body = body;
  options.sendBody = true;
  options.caFile = caFile;
  return Request(url, options);
}

std::string InstallFolder() {
  return platform::paths::HostPath("C:\\ORVA\\KestoClient");
}
std::string CaFile() {
  return platform::paths::Join(InstallFolder(), "ca.pem");
}

// Succeeds only when the tool exits with 0 and the server key exists afterwards.
bool MakeTlsFiles() {
  std::string command = testenv::BinDir() + "/solvane-tls-files --force > /dev/null";
  return std::system(command.c_str()) == 0 &&
         std::filesystem::exists(platform::paths::Join(InstallFolder(), "server.key"));
}

// Asks for free loopback ports until count distinct ones are collected; when the system gives 0 it
// stops early, so callers compare the size with count.
std::vector<int> UnusedPorts(int count) {
  std::vector<int> ports;
  while (static_cast<int>(ports.size()) < count) {
    int port = platform::sockets::UnusedLoopbackPort();
    if (port == 0) break;
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

std::string PortList(const std::vector<int>& ports) {
  std::string list;
  // For example, {41000, 41001} gives "41000,41001", the form the port environment variables take.
  for (int port : ports) list += (list.empty() ? "" : ",") + std::to_string(port);
  return list;
}

// Uses the current clock, which a test may have pinned, to find the day's file.
std::string DebugLogText() {
  return testenv::ReadFile(PluginLogFile(platform::clock::Now()));
}

// Each row's local field is a hex address and a hex port separated by ':', and the state is a
// two-digit hex code; a local field ending in :1F90 has port 8080.
std::vector<TcpSocket> SocketsOnLocalPort(int port) {
  std::vector<TcpSocket> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(testenv::ReadFile(table));
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      size_t colon = local.find(':');
      if (colon == std::string::npos) continue;
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
        sockets.push_back({local.substr(0, colon), state});
    }
  }
  return sockets;
}

std::vector<std::string> ListeningAddresses(int port) {
  std::vector<std::string> addresses;
  for (const TcpSocket& socket : SocketsOnLocalPort(port))
    if (socket.state == "0A") addresses.push_back(socket.address);
  return addresses;
}

bool PortHeld(int port) {
  // Probed the way the listeners bind: with address reuse on 127.0.0.1. A
  // closed connection's leftover (TIME_WAIT) still blocks that bind when the
  // connection was an outgoing one that took the port as its own end.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A socket that cannot be created counts as held.
  if (fd < 0) return true;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Any bind failure counts as held; the probe is closed at once, so it never keeps the port
  // itself.
  bool held = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0;
  close(fd);
  return held;
}

// True when any socket on the port is not listening, such as an open connection or a TIME_WAIT
// leftover.
bool HeldByAnotherSocket(int port) {
  for (const TcpSocket& socket : SocketsOnLocalPort(port))
    if (socket.state != "0A") return true;
  return false;
}

std::string HttpUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}
std::string HttpsUrl(int port) {
  return "https://127.0.0.1:" + std::to_string(port) + "/";
}

SolvaneProcess::SolvaneProcess(const std::vector<int>& httpsPorts,
                               const std::vector<int>& httpPorts, const std::string& workDir,
                               const std::string& outputStem, int fileLimit) {
  // An empty list unsets the variable, so a value left by an earlier launch does not carry over.
  if (httpsPorts.empty())
    unsetenv("ORVA_SOLVANE_HTTPS_PORTS");
  else
    setenv("ORVA_SOLVANE_HTTPS_PORTS", PortList(httpsPorts).c_str(), 1);
  if (httpPorts.empty())
    unsetenv("ORVA_SOLVANE_HTTP_PORTS");
  else
    setenv("ORVA_SOLVANE_HTTP_PORTS", PortList(httpPorts).c_str(), 1);
  // The test process's working directory is switched to workDir only for the launch, then
  // restored.
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::create_directories(workDir);
  std::filesystem::current_path(workDir);
  std::string program = testenv::BinDir() + "/Solvane";
  if (outputStem.empty() && fileLimit == 0) {
    pid_ = platform::process::StartDetached(program, {});
  } else {
    // The shell sets the limit on itself and replaces itself with the
    // program, which keeps both the limit and the pid.
    std::string script = fileLimit > 0 ? "ulimit -n " + std::to_string(fileLimit) + " && " : "";
    // After -c and the script, the shell takes the program as $0 and outputStem as $1, so with a
    // stem the output goes to stem.out and stem.err.
    script += outputStem.empty() ? "exec \"$0\"" : "exec \"$0\" >\"$1.out\" 2>\"$1.err\"";
    pid_ = platform::process::StartDetached("/bin/sh", {"-c", script, program, outputStem});
  }
  std::filesystem::current_path(here);
}

SolvaneProcess::~SolvaneProcess() {
  Stop();
}

void SolvaneProcess::Stop() {
  // Calling Stop again is harmless: pid_ is already -1 and nothing is sent.
  if (pid_ > 0) platform::process::Terminate(pid_);
  pid_ = -1;
}

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

// The port is bound but not listened on, so it is taken for binds while connects to it are
// refused; fd_ is -1 on any failure.
BoundPort::BoundPort(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr = Loopback(port);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) Release();
}

void BoundPort::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// On a failed connect, fd_ is left at -1, and Send and ClosedByPeer treat that as already failed
// or closed.
RawClient::RawClient(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr = Loopback(port);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) close(fd_);
}

// Loops over partial sends and retries on EINTR; MSG_NOSIGNAL turns a write to a closed peer into
// an error instead of a SIGPIPE.
bool RawClient::Send(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

// Waits up to timeoutMs for the peer to close, appending any data that arrives to received_ and
// waiting on. Returns true on end of stream or error and false on timeout; once closed_ is set,
// later calls return true at once.
bool RawClient::ClosedByPeer(int timeoutMs) {
  if (fd_ < 0 || closed_) return true;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // left is clamped at 0 because a negative timeout would make poll block indefinitely.
    int ready = poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) {
      received_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    closed_ = true;  // end of stream, or reset
    return true;
  }
}

// The guard is created before the bind and given the bound socket so that it sees each accept; if
// binding fails, port_ is never set from a socket.
LoopbackServer::LoopbackServer(const ListenerLimits& limits, bool tlsHandler) {
  base_ = event_base_new();
  http_ = evhttp_new(base_);
  guard_ = std::make_unique<CConnectionGuard>(base_, limits, "test");
  if (tlsHandler)
    ConfigureTlsServer(http_, *guard_);
  else
    ConfigureServer(http_, *guard_);
  evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http_, "127.0.0.1", 0);
  if (!bound) return;
  guard_->WatchAccepts(bound);
  port_ = platform::sockets::LocalPort(evhttp_bound_socket_get_fd(bound));
}

// The evhttp and the guard both use base_, so they are freed before it.
LoopbackServer::~LoopbackServer() {
  evhttp_free(http_);
  guard_.reset();
  event_base_free(base_);
}

// Runs the loop without blocking, checking done between passes with a 2 ms pause, so one thread
// can drive both the server and a client. done is tested before the deadline, so a condition
// already met returns true even with a timeout of 0.
bool LoopbackServer::RunUntil(const std::function<bool()>& done, long timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    event_base_loop(base_, EVLOOP_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied because the pointer getenv returns may not stay valid after setenv.
  if (const char* old = getenv(name)) {
    had_ = true;
    old_ = old;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// Polls every 100 ms, capping each request at 2 s, until a 200 reply carries exactly the server's
// status text; a listener that answers with anything else does not count as ready.
bool WaitForListener(const std::string& url, long timeoutMs, const std::string& caFile) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  RequestOptions options;
  options.caFile = caFile;
  options.timeoutMs = 2000;
  while (std::chrono::steady_clock::now() < until) {
    Reply reply = Request(url, options);
    if (reply.curlCode == CURLE_OK && reply.status == 200 &&
        reply.body == "CA Plugin Server is Running...")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace solvane_test
