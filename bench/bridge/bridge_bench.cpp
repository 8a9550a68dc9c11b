// GET round trips on the local web bridge (CWebBridge, as the assistant runs
// it) beside a bare CivetWeb server with the same options that writes the
// same bytes from its request callback. Each round trip is what a page's
// check for a running assistant costs: connect, GET, read the whole answer
// until the server closes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "assistant/bridge/bridge_answers.h"
#include "assistant/bridge/web_bridge.h"

namespace {

class IdleHost : public BridgeHost {
 public:
  void HandOver(const std::string&) override {}
};

int BareAnswer(mg_connection* connection) {
  const std::string& answer = CompanyNameAnswer();
  mg_write(connection, answer.data(), answer.size());
  return 200;
}

struct Servers {
  Servers() {
    bridge.Start("0");
    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.begin_request = &BareAnswer;
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
    const char* options[] = {
        "listening_ports", "127.0.0.1:0",       "num_threads", "4",    "request_timeout_ms",
        "10000",           "enable_keep_alive", "no",          nullptr};
    bare = mg_start(&callbacks, nullptr, options);
    mg_server_port ports[1];
    if (bare && mg_get_server_ports(bare, 1, ports) > 0) barePort = ports[0].port;
  }
  ~Servers() {
    if (bare) mg_stop(bare);
  }
  IdleHost host;
  CWebBridge bridge{host};
  mg_context* bare = nullptr;
  int barePort = 0;
};

Servers& TheServers() {
  static Servers servers;
  return servers;
}

// One GET over a fresh connection; the bytes of the answer.
size_t RoundTrip(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  size_t got = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    static const char kGet[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, kGet, sizeof kGet - 1, MSG_NOSIGNAL) > 0) {
      char buffer[4096];
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got += static_cast<size_t>(n);
    }
  }
  close(fd);
  return got;
}

void Run(benchmark::State& state, int port) {
  const size_t expected = CompanyNameAnswer().size();
  for (auto _ : state) {
    if (RoundTrip(port) != expected) {
      state.SkipWithError("short answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BridgeGet(benchmark::State& state) {
  Run(state, TheServers().bridge.Port());
}
void BM_BareCivetwebGet(benchmark::State& state) {
  Run(state, TheServers().barePort);
}

BENCHMARK(BM_BridgeGet)->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK(BM_BareCivetwebGet)->UseRealTime()->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
