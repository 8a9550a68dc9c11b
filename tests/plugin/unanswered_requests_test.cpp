// Requests the service leaves without an answer (empty POST, OPTIONS and
// other methods): their connection is closed as soon as the request has been
// read, whatever the time-outs, and nothing of it is left behind (under the
// leak checker a request left behind fails the test).
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin/connection_guard.h"
#include "tests/plugin/solvane_harness.h"

namespace {

using solvane_test::LoopbackServer;
using solvane_test::Reply;
using solvane_test::RequestOptions;

struct Case {
  const char* name;
  const char* method;
  bool emptyBody;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Limits far longer than any wait here: only closing at once passes.
ListenerLimits SlowLimits() {
  ListenerLimits limits;
  limits.idleTimeoutSeconds = 30;
  limits.requestDeadlineMs = 30000;
  return limits;
}

// One request from a client thread while this thread runs the server, until
// the client is done and the server holds no connection any more.
Reply Exchange(LoopbackServer& server, const RequestOptions& options) {
  EXPECT_NE(server.port(), 0);
  Reply reply;
  std::atomic<bool> done{false};
  std::thread client([&] {
    reply = solvane_test::Request(solvane_test::HttpUrl(server.port()), options);
    done = true;
  });
  server.RunUntil([&] { return done.load(); }, 20000);
  client.join();
  server.RunUntil([&] { return server.guard().OpenConnections() == 0; }, 3000);
  return reply;
}

class UnansweredTest : public testing::TestWithParam<Case> {};

TEST_P(UnansweredTest, ConnectionClosedOnceTheRequestIsRead) {
  const Case& c = GetParam();
  LoopbackServer server(SlowLimits());
  RequestOptions options;
  options.method = c.method;
  options.sendBody = c.emptyBody;
  options.timeoutMs = 5000;
  Reply reply = Exchange(server, options);
  EXPECT_EQ(reply.curlCode, CURLE_GOT_NOTHING);
  EXPECT_EQ(reply.status, 0);
  EXPECT_LT(reply.seconds, 3.0);  // not held until a time-out of 30 s
  EXPECT_EQ(server.guard().OpenConnections(), 0u);
}

// The HTTPS listener's handler answers nothing that came without TLS, as a
// connection does when TLS could not be set up for it: no key operation
// is ever answered in plain text on that port.
TEST(TlsHandler, LeavesAPlainRequestUnanswered) {
  LoopbackServer server(SlowLimits(), true);
  RequestOptions options;
  options.method = "POST";
  options.body = "label=SOF_GetVersion";
  options.sendBody = true;
  Reply reply = Exchange(server, options);
  EXPECT_EQ(reply.curlCode, CURLE_GOT_NOTHING);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(server.guard().OpenConnections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Handler, UnansweredTest,
                         testing::Values(Case{"Options", "OPTIONS", false},
                                         Case{"EmptyPost", "POST", true},
                                         Case{"Put", "PUT", false},
                                         Case{"Head", "HEAD", false}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
