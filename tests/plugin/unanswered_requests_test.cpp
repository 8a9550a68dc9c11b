#include "plugin/unanswered_requests.h"

#include <curl/curl.h>
#include <event2/event.h>
#include <event2/http.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/sockets/sockets.h"
#include "plugin/request_handler.h"
#include "tests/plugin/solvane_harness.h"

namespace {

using solvane_test::Reply;
using solvane_test::RequestOptions;

struct Case {
  const char* name;
  const char* method;
  bool emptyBody;
  int serverTimeoutSeconds;
  long clientTimeoutMs;
  int expectedCurlCode;  // how the client saw the connection end
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class UnansweredTest : public testing::TestWithParam<Case> {};

// One request to a loopback server set up by `configure`, run on this
// thread until the client is done and every unanswered request is released.
// `mostWaiting` is the most requests that were waiting unanswered at once,
// `leftWaiting` how many still wait at the end.
Reply Exchange(const std::function<void(evhttp*)>& configure, const RequestOptions& options,
               size_t& mostWaiting, size_t& leftWaiting) {
  event_base* base = event_base_new();
  evhttp* http = evhttp_new(base);
  configure(http);
  evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http, "127.0.0.1", 0);
  EXPECT_NE(bound, nullptr);
  Reply reply;
  if (bound) {
    int port = platform::sockets::LocalPort(evhttp_bound_socket_get_fd(bound));
    std::atomic<bool> done{false};
    std::thread client([&] {
      reply = solvane_test::Request(solvane_test::HttpUrl(port), options);
      done = true;
    });
    mostWaiting = 0;
    while (!done) {
      event_base_loop(base, EVLOOP_NONBLOCK);
      mostWaiting = std::max(mostWaiting, UnansweredCount());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    client.join();
    for (int i = 0; i < 600 && UnansweredCount() > 0; ++i) {
      event_base_loop(base, EVLOOP_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  leftWaiting = UnansweredCount();
  evhttp_free(http);
  event_base_free(base);
  return reply;
}

// A request left unanswered keeps its connection until the listener's
// time-out passes, whether or not the peer gave up; then both are released
// (under the leak checker a request left behind fails the test).
TEST_P(UnansweredTest, ReleasedWithConnection) {
  const Case& c = GetParam();
  RequestOptions options;
  options.method = c.method;
  options.sendBody = c.emptyBody;
  options.timeoutMs = c.clientTimeoutMs;
  size_t mostWaiting = 0, leftWaiting = 0;
  Reply reply = Exchange([&](evhttp* http) { ConfigureServer(http, c.serverTimeoutSeconds); },
                         options, mostWaiting, leftWaiting);
  EXPECT_EQ(reply.curlCode, c.expectedCurlCode);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(mostWaiting, 1u);
  EXPECT_EQ(leftWaiting, 0u);
}

// The HTTPS listener's handler answers nothing that came without TLS, as a
// connection does when TLS could not be set up for it: no key operation
// is ever answered in plain text on that port.
TEST(TlsHandler, LeavesAPlainRequestUnanswered) {
  RequestOptions options;
  options.method = "POST";
  options.body = "label=SOF_GetVersion";
  options.sendBody = true;
  size_t mostWaiting = 0, leftWaiting = 0;
  Reply reply = Exchange([](evhttp* http) { ConfigureTlsServer(http, 1); }, options, mostWaiting,
                         leftWaiting);
  EXPECT_EQ(reply.curlCode, CURLE_GOT_NOTHING);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(leftWaiting, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Handler, UnansweredTest,
    testing::Values(Case{"OptionsPeerGivesUp", "OPTIONS", false, 1, 500, CURLE_OPERATION_TIMEDOUT},
                    Case{"EmptyPostPeerGivesUp", "POST", true, 1, 500, CURLE_OPERATION_TIMEDOUT},
                    Case{"OptionsServerTimeOut", "OPTIONS", false, 1, 5000, CURLE_GOT_NOTHING},
                    Case{"EmptyPostServerTimeOut", "POST", true, 1, 5000, CURLE_GOT_NOTHING},
                    Case{"HeadServerTimeOut", "HEAD", false, 1, 5000, CURLE_GOT_NOTHING}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
