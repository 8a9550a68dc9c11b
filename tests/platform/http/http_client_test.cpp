/*
 * Exercises the HTTP client in three layers: SplitUrl breaks a URL into host, port, object and
 * user, Request gathers headers, and Perform runs one exchange against a local scripted server.
 * The fixture first scripts a path on that server with a status, a body, an optional point at
 * which to drop the connection and a delay. It then fetches the path, collecting the body through
 * a Sink whose status callback may stop the transfer, and checks which Result comes back.
 */
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include "tests/sim/authority/sim_process.h"

namespace {

using platform::http::Result;

// The scheme matches in any case and sets the default port, 80 or 443. A missing object becomes
// "/", with a bare query kept after it, so "?q" gives "/?q". Bracketed IPv6 hosts keep their
// brackets. A missing or other scheme, an empty host, a port above 65535 or a port containing a
// letter is refused.
TEST(SplitUrl, Table) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* object;
    const char* user;
  } cases[] = {
      {"http://ca.example/cams/certApi/checkPay.xml", true, "ca.example", 80,
       "/cams/certApi/checkPay.xml", ""},
      {"HTTP://ca.example:8080", true, "ca.example", 8080, "/", ""},
      {"https://ca.example/x?y=1", true, "ca.example", 443, "/x?y=1", ""},
      {"http://u:p@ca.example:81/f", true, "ca.example", 81, "/f", "u"},
      {"http://ca.example?q", true, "ca.example", 80, "/?q", ""},
      {"http://[::1]:8080/x", true, "[::1]", 8080, "/x", ""},
      {"http://[fe80::1]/x", true, "[fe80::1]", 80, "/x", ""},
      {"ca.example/x", false, "", 0, "", ""},
      {"ftp://ca.example/x", false, "", 0, "", ""},
      {"http://", false, "", 0, "", ""},
      {"http://ca.example:99999/", false, "", 0, "", ""},
      {"http://ca.example:8o/", false, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    platform::http::Url u;
    ASSERT_EQ(platform::http::SplitUrl(c.url, u), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.object, c.object);
    EXPECT_EQ(u.user, c.user);
  }
}

// With the second argument true, a header is added only if none of that name exists, matching
// without regard to case or to the space before the colon. With false it is appended anyway, which
// leaves two Accept headers.
TEST(Request, AddsHeadersOnlyWhenAbsentIfAsked) {
  platform::http::Request r;
  EXPECT_TRUE(r.AddHeader("Accept: */*", true));
  EXPECT_FALSE(r.AddHeader("accept : text/html", true));
  EXPECT_TRUE(r.AddHeader("Accept: text/html", false));
  EXPECT_EQ(r.headers.size(), 2u);
}

class PerformTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(sim.SetVerify(false));
  }
  // Sends one JSON instruction to the simulator. drop names where the connection is cut, such as
  // "before_answer" or "mid_body", and delayMs holds the answer back.
  void Script(const std::string& path, int status, const std::string& body, const char* drop = "",
              int delayMs = 0) {
    Json::Value a;
    a["path"] = path;
    a["status"] = status;
    a["body"] = body;
    a["drop"] = drop;
    a["delayMs"] = delayMs;
    ASSERT_TRUE(sim.Script(a));
  }
  Result Get(const std::string& path, std::string& body, int& status, long idleMs = 60000,
             std::function<bool(int)> onStatus = nullptr) {
    platform::http::Request r;
    r.url = sim.BaseUrl() + path;
    r.idleTimeoutMs = idleMs;
    // The data callback appends each chunk and returns true to keep reading. onStatus, when set,
    // sees the status first and may refuse the rest.
    platform::http::Sink sink{onStatus, [&](const char* d, size_t n) {
                                body.append(d, n);
                                return true;
                              }};
    return platform::http::Perform(r, sink, status);
  }
  simtest::AuthoritySim sim;
};

TEST_F(PerformTest, OutcomesOfAnExchange) {
  Script("/ok", 200, std::string(100000, 'o'));
  Script("/gone", 404, "nope");
  Script("/drop", 200, "x", "before_answer");
  Script("/cut", 200, std::string(1000, 'c'), "mid_body");
  Script("/slow", 200, "late", "", 3000);
  Script("/headonly", 500, "x", "mid_body");  // the head, then the connection ends
  // "/cut" expects 500 of its 1000 body bytes, and still reports status 200 because the head
  // arrived. "/slow" sets a 1000 ms idle limit against a 3000 ms delay, so it times out with no
  // status.
  struct Case {
    std::string path;
    Result result;
    int status;
    size_t bodySize;
    long idleMs;
  } cases[] = {
      {"/ok", Result::Ok, 200, 100000, 60000},  {"/gone", Result::Ok, 404, 4, 60000},
      {"/drop", Result::NoStatus, 0, 0, 60000}, {"/cut", Result::ReadFailed, 200, 500, 60000},
      {"/slow", Result::TimedOut, 0, 0, 1000},  {"/headonly", Result::ReadFailed, 500, 0, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string body;
    int status = -1;
    EXPECT_EQ(Get(c.path, body, status, c.idleMs), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body.size(), c.bodySize);
  }
  // The receiver may stop once it has seen the status.
  std::string body;
  int status = 0;
  // The callback returns false for 404, so Perform reports Aborted, keeps the status it saw and
  // delivers no body.
  EXPECT_EQ(Get("/gone", body, status, 60000, [](int s) { return s == 200; }), Result::Aborted);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body, "");

  platform::http::Request r;
  // Port 1 on loopback is expected to refuse the connection. An unsupported scheme fails as BadUrl
  // before any connection is tried.
  r.url = "http://127.0.0.1:1/";
  EXPECT_EQ(platform::http::Perform(r, {}, status), Result::ConnectFailed);
  r.url = "gopher://127.0.0.1/";
  EXPECT_EQ(platform::http::Perform(r, {}, status), Result::BadUrl);
}

TEST_F(PerformTest, SendsTheRequestAsAsked) {
  platform::http::Request r;
  r.method = "POST";
  r.url = sim.BaseUrl() + "/post";
  // The body is built with an explicit length of 5 so that it keeps its trailing NUL.
  // Content-Length and the recorded body then show that the bytes are sent whole, not cut at the
  // NUL.
  r.body = std::string("a=1&\0", 5);
  r.hasBody = true;
  r.userAgent = "Brevik";
  r.AddHeader("Content-Type: text/plain", true);
  int status = 0;
  ASSERT_EQ(platform::http::Perform(r, {}, status), Result::Ok);
  std::string raw = sim.Recorded(0, "raw");
  EXPECT_EQ(raw.rfind("POST /post HTTP/1.1\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("\r\nUser-Agent: Brevik\r\n"), std::string::npos);
  EXPECT_NE(raw.find("\r\nContent-Length: 5\r\n"), std::string::npos);
  EXPECT_EQ(sim.Recorded(0, "body"), r.body);
}

}  // namespace
