// The simulator under load and playing a failing server: bodies refused
// from their length, silent connections closed without holding a worker,
// a bounded pool of workers, and faults laid over the state machine's
// answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/sim/authority/service_calls.h"
#include "tests/sim/authority/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Opens a bare TCP connection to the simulator on loopback and sends nothing, so a test can hold
// connections open or send part of a head; it returns -1 if connect fails.
int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What arrives on `fd` until the peer closes, or "" after `ms` of silence.
std::string ReadUntilClosed(int fd, int ms) {
  std::string all;
  char buffer[4096];
  // The silence limit restarts after every chunk. Whatever has arrived so far is returned when
  // poll times out or fails, or when recv reports the peer's close (0) or an error.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return all;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return all;
    all.append(buffer, static_cast<size_t>(n));
  }
}

TEST(AuthorityLimits, BodiesOverTheLimitAreRefusedFromTheirLength) {
  simtest::AuthoritySim sim({"--max-body", "1000", "--no-verify"});
  ASSERT_TRUE(sim.Running());
  // A body of exactly 1000 bytes passes and 1001 is refused, so a body equal to the limit is
  // allowed.
  EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/x.xml", std::string(1000, 'a')).status, 200);
  EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/x.xml", std::string(1001, 'a')).status, 413);

  // The head alone brings the refusal: the body is never waited for.
  int fd = Connect(sim.Port());
  ASSERT_GE(fd, 0);
  // The head announces 10485760 bytes (10 × 1024 × 1024), but no body byte follows it.
  std::string head = "POST /x.xml HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n";
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  // The clock starts once only the head is out. An answer within 3 s, well under the 5 s read
  // limit, shows the refusal came from the announced length alone.
  auto start = Clock::now();
  std::string answer = ReadUntilClosed(fd, 5000);
  close(fd);
  // rfind with position 0 only matches at the start, so this is a prefix check on the status line.
  EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  // Only the two small requests were kept.
  EXPECT_EQ(sim.Requests().size(), 1u);
}

// Exchange keeps pushing all 10 << 20 bytes until a send fails. The refusal must still reach the
// client, and no request may be recorded.
TEST(AuthorityLimits, TenMegabytesSentWholeStillGetTheRefusal) {
  simtest::AuthoritySim sim;
  ASSERT_TRUE(sim.Running());
  simtest::Reply r =
      simtest::Call(sim.Port(), "POST", "/certApi/checkPay.xml", std::string(10u << 20, 'x'));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(sim.Requests().size(), 0u);
}

TEST(AuthorityLimits, SilentConnectionsHoldNoWorkerAndAreClosed) {
  // Two workers and a 1.5 s idle limit: the twenty silent connections below outnumber the workers
  // ten to one.
  simtest::AuthoritySim sim({"--workers", "2", "--idle-timeout-ms", "1500", "--no-verify"});
  ASSERT_TRUE(sim.Running());
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(Connect(sim.Port()));
  // One started request that stops half-way.
  int half = Connect(sim.Port());
  // The head stops in the middle of a header name, so the server has begun a request it cannot
  // finish.
  std::string part = "POST /x.xml HTTP/1.1\r\nContent-Len";
  send(half, part.data(), part.size(), MSG_NOSIGNAL);

  // Served well before the silent ones time out: they hold no worker.
  auto start = Clock::now();
  EXPECT_EQ(simtest::Call(sim.Port(), "GET", "/x.xml").status, 200);
  // 1000 ms is below the 1500 ms idle limit. If silent connections held both workers, this GET
  // would have had to wait for them to expire.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

  for (int fd : silent) {
    ASSERT_GE(fd, 0);
    // An empty result alone would also fit 5 s of silence; the 5 s bound from `start` below shows
    // the server closed them itself.
    EXPECT_EQ(ReadUntilClosed(fd, 5000), "");  // closed without a word
    close(fd);
  }
  std::string answer = ReadUntilClosed(half, 5000);
  close(half);
  // The half-sent request ends with a 400 answer rather than a silent close.
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(AuthorityLimits, RequestsWaitForAFreeWorker) {
  // One worker and a scripted 400 ms answer on /slow.
  simtest::AuthoritySim sim({"--workers", "1", "--no-verify"});
  ASSERT_TRUE(sim.Running());
  Json::Value slow;
  slow["path"] = "/slow";
  slow["delayMs"] = 400;
  ASSERT_TRUE(sim.Script(slow));
  auto start = Clock::now();
  auto a =
      std::async(std::launch::async, [&] { return simtest::Call(sim.Port(), "GET", "/slow"); });
  auto b =
      std::async(std::launch::async, [&] { return simtest::Call(sim.Port(), "GET", "/slow"); });
  EXPECT_EQ(a.get().status, 200);
  EXPECT_EQ(b.get().status, 200);
  // Two 400 ms answers sharing one worker run one after the other, so together they take at least
  // 800 ms; run side by side they would take about 400.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(800));
}

// Each test gets its own simulator with app k1/s1 and holder "h" whose signing certificate serial
// is 0A1B. Check sends a signed form for that serial to the given path.
class AuthorityFaults : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(sim.SetApp("k1", "s1"));
    Json::Value holder;
    holder["id"] = "h";
    holder["signCertSn"] = "0A1B";
    ASSERT_EQ(sim.PostAdmin("holders", holder).status, 200);
  }
  simtest::Reply Check(const std::string& path = "/certApi/checkCert.xml") {
    return simtest::Call(sim.Port(), "POST", path,
                         simtest::SignedForm({{"signCertSn", "0A1B"}}, "k1", "s1"));
  }
  simtest::AuthoritySim sim;
};

TEST_F(AuthorityFaults, AreLaidOverTheStateMachinesAnswers) {
  // The answer with no fault applied, used as the baseline that each fault is compared against.
  const std::string good = Check().body;
  ASSERT_EQ(good.rfind("<?xml", 0), 0u) << good;
  struct Case {
    const char* name;
    const char* fault;  // members besides the path
    int status;
    std::function<void(const std::string&)> body;
  } cases[] = {
      {"another status", R"("status": 503)", 503,
       [&](const std::string& b) { EXPECT_EQ(b, good); }},
      {"dropped", R"("drop": "before_answer")", 0, [](const std::string& b) { EXPECT_EQ(b, ""); }},
      {"truncated", R"("truncate": 20)", 200,
       [&](const std::string& b) { EXPECT_EQ(b, good.substr(0, 20)); }},
      {"garbled", R"("garble": true)", 200,
       [&](const std::string& b) {
         EXPECT_EQ(b.size(), good.size());
         EXPECT_NE(b.rfind("<?xml", 0), 0u);
       }},
      {"a byte-order mark", R"("bom": true)", 200,
       [&](const std::string& b) { EXPECT_EQ(b, "\xEF\xBB\xBF" + good); }},
      {"the other family", R"("wrongFamily": true)", 200,
       [](const std::string& b) { EXPECT_EQ(b, R"({"code":"200","msg":"证书状态正常"})"); }},
  };
  // Each fault is posted with "times": 1, so it applies to the next Check only. A dropped answer
  // leaves no head for Call to parse, which the table expects as status 0 with an empty body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simtest::Reply set = simtest::Call(
        sim.Port(), "POST", "/__admin/faults",
        std::string(R"({"path": "/certApi/checkCert.xml", "times": 1, )") + c.fault + "}");
    ASSERT_EQ(set.status, 200) << set.body;
    simtest::Reply r = Check();
    EXPECT_EQ(r.status, c.status);
    c.body(r.body);
    EXPECT_EQ(Check().body, good);  // used up
  }
  // Delays, on every path through "*", until reset.
  ASSERT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/faults", R"({"path": "*", "delayMs": 300})")
                .status,
            200);
  // A 300 ms delay on "*" covers both paths, so two calls take at least 600 ms. The second path
  // still returns its normal answer (code 4004), showing the delay changes only timing.
  auto start = Clock::now();
  EXPECT_EQ(Check().body, good);
  EXPECT_NE(Check("/unlockApi/checkPhone.xml").body.find("<code>4004</code>"), std::string::npos);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
}

TEST_F(AuthorityFaults, BadFaultsAreRefused) {
  for (const char* body :
       {R"({"delayMs": 1})", R"({"path": "/a", "status": 42})", R"({"path": "/a", "drop": "soon"})",
        R"({"path": "/a", "garble": "yes"})", R"({"path": "/a", "colour": "red"})",
        R"({"path": "/a", "truncate": -5})"}) {
    SCOPED_TRACE(body);
    // Refused bodies: no path, a status of 42, an unknown drop value, a non-boolean garble, an
    // unknown member, and a negative truncate.
    EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/faults", body).status, 400);
  }
}

}  // namespace
