/*
 * Checks how CPortPlan picks listener ports: the first candidate nothing listens on, or 0 when
 * every candidate is taken. It also checks how a candidate list is read from an environment
 * variable, falling back to defaults.
 */
#include "plugin/port_plan.h"

#include <event2/event.h>
#include <event2/http.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/sockets/sockets.h"
#include "tests/plugin/solvane_harness.h"

namespace {

// A loopback listener that holds a port for the duration of a test.
class HeldPort {
 public:
  // Port 0 lets the system choose, and the chosen port is read back from the socket; if binding
  // fails, port_ stays 0, which the tests assert against.
  HeldPort() : base_(event_base_new()), http_(evhttp_new(base_)) {
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(http_, "127.0.0.1", 0);
    if (bound) port_ = platform::sockets::LocalPort(evhttp_bound_socket_get_fd(bound));
  }
  ~HeldPort() {
    evhttp_free(http_);
    event_base_free(base_);
  }
  int port() const { return port_; }

 private:
  event_base* base_;
  evhttp* http_;
  int port_ = 0;
};

TEST(PortPlan, TakesFirstCandidateNothingListensOn) {
  // a and b hold real listeners, so their ports serve as taken candidates.
  HeldPort a, b;
  ASSERT_NE(a.port(), 0);
  ASSERT_NE(b.port(), 0);
  std::vector<int> free = solvane_test::UnusedPorts(2);
  ASSERT_EQ(free.size(), 2u);

  EXPECT_EQ(CPortPlan::FirstFree({free[0], a.port()}), free[0]);
  EXPECT_EQ(CPortPlan::FirstFree({a.port(), free[0], free[1]}), free[0]);
  EXPECT_EQ(CPortPlan::FirstFree({a.port(), b.port(), free[1]}), free[1]);
  // Every candidate taken: 0, and the listener lets the system choose.
  EXPECT_EQ(CPortPlan::FirstFree({a.port(), b.port(), a.port()}), 0);

  // Each listener gets the first free port from its own list.
  CPortPlan plan({a.port(), free[0]}, {b.port(), free[1]});
  EXPECT_EQ(plan.HttpsPort(), free[0]);
  EXPECT_EQ(plan.HttpPort(), free[1]);
}

TEST(PortPlan, CandidatesFromEnvironment) {
  const std::vector<int> defaults{51660, 51661, 51662};
  // Entries that are empty, not numbers, zero or out of port range like 70000 are dropped; when
  // nothing usable remains, the defaults are used, just as for an unset variable.
  struct {
    const char* value;  // null: unset
    std::vector<int> expected;
  } cases[] = {
      {nullptr, defaults}, {"41000,41001,41002", {41000, 41001, 41002}},
      {"41000", {41000}},  {"41000,,x,70000,0,41003", {41000, 41003}},
      {"", defaults},      {"nonsense", defaults},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("ORVA_TEST_PORTS", c.value, 1);
    else
      unsetenv("ORVA_TEST_PORTS");
    EXPECT_EQ(CPortPlan::Candidates("ORVA_TEST_PORTS", defaults), c.expected)
        << (c.value ? c.value : "(unset)");
  }
  // The variable is unset so that the last case does not leak into later tests.
  unsetenv("ORVA_TEST_PORTS");
}

}  // namespace
