// The guard of a listener: a cap on open connections, and a deadline for
// each request that trickling bytes cannot move, on an in-process server.
#include "plugin/connection_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ui/types.h"
#include "plugin/plugin_operations.h"
#include "tests/plugin/solvane_harness.h"

namespace {

using solvane_test::LoopbackServer;
using solvane_test::RawClient;
using Clock = std::chrono::steady_clock;

const std::string kGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const std::string kRunning = "CA Plugin Server is Running...";

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

ListenerLimits Limits(size_t maxConnections, int deadlineMs) {
  ListenerLimits limits;
  limits.idleTimeoutSeconds = 30;  // never reached here
  limits.requestDeadlineMs = deadlineMs;
  limits.maxConnections = maxConnections;
  return limits;
}

TEST(ConnectionGuard, ConnectionsPastTheCapAreClosedWhileTheOthersAreServed) {
  LoopbackServer server(Limits(3, 30000));
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawClient>(server.port()));
  ASSERT_TRUE(server.RunUntil([&] { return server.guard().OpenConnections() == 3; }, 3000));

  // One more is closed unanswered, whether or not its request came first.
  RawClient extra(server.port());
  ASSERT_TRUE(extra.Send(kGet));
  EXPECT_TRUE(server.RunUntil([&] { return extra.ClosedByPeer(); }, 3000));
  EXPECT_EQ(extra.received(), "");

  // The three it holds are served as before.
  for (auto& client : held) EXPECT_FALSE(client->ClosedByPeer());
  ASSERT_TRUE(held[0]->Send(kGet));
  EXPECT_TRUE(server.RunUntil(
      [&] { return held[0]->ClosedByPeer() || held[0]->received().find(kRunning) != std::string::npos; },
      3000));
  EXPECT_NE(held[0]->received().find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_FALSE(held[0]->ClosedByPeer());

  // Once one of them goes, a new connection is served again.
  held.pop_back();
  ASSERT_TRUE(server.RunUntil([&] { return server.guard().OpenConnections() == 2; }, 3000));
  RawClient again(server.port());
  ASSERT_TRUE(again.Send(kGet));
  EXPECT_TRUE(server.RunUntil(
      [&] { return again.received().find(kRunning) != std::string::npos || again.ClosedByPeer(); },
      3000));
  EXPECT_NE(again.received().find(kRunning), std::string::npos);
  held.clear();
}

struct Trickle {
  const char* name;
  std::string atOnce;  // sent as soon as connected
  std::string slowly;  // then one byte every 50 ms
};

// Bytes that keep coming never earn a request more time than its deadline.
TEST(ConnectionGuard, ARequestTrickledInIsDroppedAtItsDeadline) {
  const Trickle cases[] = {
      {"head", "", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a')},
      {"body", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 200\r\n\r\n",
       "label=SOF_GetVersion&Srcdata=" + std::string(200, 'b')},
      {"nothing at all", "", ""},
  };
  const int deadlineMs = 400;
  for (const Trickle& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(Limits(16, deadlineMs));
    Clock::time_point start = Clock::now();
    RawClient client(server.port());
    ASSERT_TRUE(client.Send(c.atOnce));
    size_t sent = 0;
    Clock::time_point lastByte = start;
    bool closed = server.RunUntil(
        [&] {
          if (sent < c.slowly.size() && MsSince(lastByte) >= 50) {
            client.Send(c.slowly.substr(sent++, 1));
            lastByte = Clock::now();
          }
          return client.ClosedByPeer();
        },
        5000);
    long ms = MsSince(start);
    EXPECT_TRUE(closed);
    EXPECT_GE(ms, deadlineMs - 50);
    EXPECT_LT(ms, deadlineMs + 1500);
    EXPECT_EQ(client.received(), "");
    EXPECT_TRUE(server.RunUntil([&] { return server.guard().OpenConnections() == 0; }, 2000));
  }
}

// On a connection kept open, each request has its own deadline from the
// previous answer; one that never comes ends the connection.
TEST(ConnectionGuard, EachRequestOfAKeptConnectionHasItsOwnDeadline) {
  // Wide margins: a loaded machine may answer or wake a few hundred ms late.
  const int deadlineMs = 1500;
  LoopbackServer server(Limits(16, deadlineMs));
  RawClient client(server.port());
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(client.Send(kGet));
    // Looking for the close also collects what has arrived.
    ASSERT_TRUE(server.RunUntil(
        [&] { return client.ClosedByPeer() || Count(client.received(), kRunning) == size_t(i); },
        3000))
        << "request " << i;
    ASSERT_EQ(Count(client.received(), kRunning), size_t(i));
    // Well inside the deadline, but all four together take longer than it.
    Clock::time_point pause = Clock::now();
    server.RunUntil([&] { return MsSince(pause) >= 800; }, 2000);
    EXPECT_FALSE(client.ClosedByPeer()) << "request " << i;
  }
  Clock::time_point idle = Clock::now();
  EXPECT_TRUE(server.RunUntil([&] { return client.ClosedByPeer(); }, 3000));
  EXPECT_LT(MsSince(idle), deadlineMs + 1000);
  EXPECT_EQ(server.guard().OpenConnections(), 0u);
}

// An operation may block its listener for longer than the connection
// time-out: the PIN prompt stays open up to 21 s while the HTTPS time-out is
// 5 s. Its answer still goes out, and the connection's time-out counts again
// from the answer.
TEST(ConnectionGuard, AnOperationLongerThanTheTimeOutIsStillAnswered) {
  ListenerLimits limits = Limits(16, 30000);
  limits.idleTimeoutSeconds = 1;
  LoopbackServer server(limits);
  CPluginOperations::Instance().Reset();
  // The holder takes a while at the prompt and then cancels it.
  CPluginOperations::Instance().SetPasswordPrompt([](std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return platform::ui::kIdCancel;
  });
  const std::string body = "label=SOF_LoginSign&Srcdata=abc&AuthType=P7";
  RawClient client(server.port());
  ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
  const std::string answer = "\"retCode\":\"-6034\"";
  server.RunUntil(
      [&] { return client.ClosedByPeer() || client.received().find(answer) != std::string::npos; },
      10000);
  CPluginOperations::Instance().SetPasswordPrompt(nullptr);
  EXPECT_NE(client.received().find("HTTP/1.1 200 OK"), std::string::npos) << client.received();
  EXPECT_NE(client.received().find(answer), std::string::npos) << client.received();
  // Idle after its answer, the connection goes at the time-out as before.
  Clock::time_point idle = Clock::now();
  EXPECT_TRUE(server.RunUntil([&] { return client.ClosedByPeer(); }, 4000));
  EXPECT_GE(MsSince(idle), 500);
}

}  // namespace
