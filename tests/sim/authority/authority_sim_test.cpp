// The simulator seen from outside, as the suite's client will see it: real
// process, real sockets, bytes built by hand.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The form body a client sends: GBK "name=value&" per field, then the
// signature over the sorted entries taken in UTF-8, then one zero byte.
std::string SignedBody(const Fields& fields, const std::string& secret, bool sign = true) {
  // Each field's GBK "name=value" goes into the body in the given order and also into entries,
  // which are sorted separately for signing, so the body order never affects the signature.
  std::vector<std::string> entries;
  std::string body;
  for (const auto& [n, v] : fields) {
    std::string e = platform::text::ToGbk(n + "=" + v);
    entries.push_back(e);
    body += e + "&";
  }
  // With sign false the body carries no signature field at all, which the simulator records with
  // the verdict "missing".
  if (sign) {
    // The sort compares the GBK bytes: for base it gives appKey, none, onlyNum, time, whatever
    // order the fields were listed in.
    std::sort(entries.begin(), entries.end());
    std::string joined;
    // The separator goes only between entries: {"a=1","b=2"} joins to "a=1&b=2", with no trailing
    // '&'.
    for (const auto& e : entries) joined += (joined.empty() ? "" : "&") + e;
    // The digest covers the secret followed by the sorted entries turned back into UTF-8; signing
    // with "s2" while the app was registered with "s1" gives a different hex, hence the "mismatch"
    // verdict.
    body += "signature=" + simtest::Md5HexForTest(secret + platform::text::FromGbk(joined)) + "&";
  }
  return body + std::string(1, '\0');
}

class AuthoritySimTest : public testing::Test {
 protected:
  void SetUp() override {
    // Registers app k1 with secret s1, the pair every signed case below uses; the ASSERTs stop the
    // test before any request if the simulator is not up.
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(sim.SetApp("k1", "s1"));
  }
  // gtest makes a new fixture for each test, so each test has its own AuthoritySim and its record
  // indexes start at 0.
  simtest::AuthoritySim sim;
};

TEST_F(AuthoritySimTest, ChecksSignaturesAndAnswersInThePathsFamily) {
  const Fields base = {
      {"onlyNum", "123"}, {"appKey", "k1"}, {"none", "abcdQ0IKN260101"}, {"time", "1700000000"}};
  // The reason field goes first so that it is fields[0] in the record checked after the loop.
  Fields chinese = base;
  chinese.insert(chinese.begin(), {"reason", "安装成功"});
  // The client escapes nothing: a '&' in a value splits it into two fields
  // here, so the entries the server sorts are not those the client signed.
  Fields ampersand = base;
  ampersand.insert(ampersand.begin(), {"reason", "a&z"});
  Fields unknownApp = base;
  // Entry 1 of base is appKey, so only the app key changes.
  unknownApp[1].second = "nobody";
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    const char* code;
    const char* verdict;
  } cases[] = {
      {"good, xml", "/certApi/checkPay.xml", SignedBody(base, "s1"), "<code>200</code>", "ok"},
      {"good, json", "/newApplyApi/getCertType", SignedBody(base, "s1"), "\"code\":\"200\"", "ok"},
      {"chinese value", "/certApi/installResult.xml", SignedBody(chinese, "s1"), "<code>200</code>",
       "ok"},
      {"'&' in a value", "/certApi/installResult.xml", SignedBody(ampersand, "s1"),
       "<code>401</code>", "mismatch"},
      {"wrong secret", "/certApi/checkPay.xml", SignedBody(base, "s2"), "<msg>签名验证失败</msg>",
       "mismatch"},
      {"unknown app", "/newApplyApi/getCertType", SignedBody(unknownApp, "s1"), "\"code\":\"401\"",
       "unknown_app"},
      {"unsigned", "/certApi/checkPay.xml", SignedBody(base, "s1", false), "<msg>缺少签名</msg>",
       "missing"},
  };
  // Each case sends exactly one request, so index follows the cases: "chinese value" is record 2
  // and "'&' in a value" record 3, the two read after the loop.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simtest::Reply r = simtest::Call(sim.Port(), "POST", c.path, c.body);
    // Every case, refused ones included, expects HTTP 200; the verdict shows only in the body's
    // code and in the record.
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(c.code), std::string::npos) << r.body;
    Json::Value rec = sim.Requests()[index++];
    EXPECT_EQ(rec["signature"].asString(), c.verdict);
  }
  // Fields come back decoded from GBK; the '&' split its value in two.
  Json::Value rec = sim.Requests()[2]["fields"];
  EXPECT_EQ(rec[0][0].asString(), "reason");
  EXPECT_EQ(rec[0][1].asString(), "安装成功");
  rec = sim.Requests()[3]["fields"];
  // "reason=a&z" was split as reason=a plus a field named z.
  EXPECT_EQ(rec[0][1].asString(), "a");
  EXPECT_EQ(rec[1][0].asString(), "z");
}

TEST_F(AuthoritySimTest, RecordsEveryRequestByteForByte) {
  // The same form SignedBody produces: GBK fields, each followed by '&', then one zero byte.
  std::string body = platform::text::ToGbk("name=中文&v=1&") + std::string(1, '\0');
  // The doubled and trailing spaces in X-Odd show that the raw record keeps the header bytes
  // unnormalised.
  std::string raw =
      "POST /certApi/incomplete.xml HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Odd:  spaced \r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  // Exchange sends the bytes exactly as built, unlike Call, so the record can be compared byte for
  // byte.
  simtest::Exchange(sim.Port(), raw);
  EXPECT_EQ(sim.Recorded(0, "raw"), raw);
  EXPECT_EQ(sim.Recorded(0, "body"), body);
  Json::Value rec = sim.Requests()[0];
  EXPECT_EQ(simtest::FromBase64(rec["rawBase64"].asString()), raw);
  EXPECT_EQ(rec["method"].asString(), "POST");
  EXPECT_EQ(rec["version"].asString(), "HTTP/1.0");
  EXPECT_EQ(rec["fields"][0][1].asString(), "中文");
  EXPECT_TRUE(rec["complete"].asBool());

  // A request cut short is still recorded, as far as it came, and refused.
  std::string partial = "POST /x.xml HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly a bit";
  EXPECT_EQ(simtest::Exchange(sim.Port(), partial).status, 400);
  rec = sim.Requests()[1];
  EXPECT_EQ(simtest::FromBase64(rec["rawBase64"].asString()), partial);
  EXPECT_FALSE(rec["complete"].asBool());
}

TEST_F(AuthoritySimTest, ServesScriptedAnswersPerPath) {
  // With verification off, unsigned GETs reach the scripted answers.
  ASSERT_TRUE(sim.SetVerify(false));
  Json::Value once;
  once["path"] = "/a";
  once["status"] = 404;
  once["body"] = "not here";
  // times 1: the answer is used once, after which "/a" falls through to the "*" script.
  once["times"] = 1;
  ASSERT_TRUE(sim.Script(once));
  Json::Value any;
  any["path"] = "*";
  any["status"] = 500;
  ASSERT_TRUE(sim.Script(any));
  Json::Value bytes;
  bytes["path"] = "/b";
  bytes["bodyBase64"] = "/w==";  // one byte 0xFF: not UTF-8
  ASSERT_TRUE(sim.Script(bytes));

  simtest::Reply r = simtest::Call(sim.Port(), "GET", "/a");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "not here");
  EXPECT_EQ(simtest::Call(sim.Port(), "GET", "/a").status, 500);  // used up: the "*" script
  // The query string plays no part in matching the path "/b"; with no status scripted the answer
  // is 200.
  r = simtest::Call(sim.Port(), "GET", "/b?q=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "\xFF");
}

TEST_F(AuthoritySimTest, PlaysAFailingServer) {
  ASSERT_TRUE(sim.SetVerify(false));
  struct Case {
    const char* drop;
    int status;
    bool headComplete;
  } cases[] = {{"before_answer", 0, false}, {"mid_head", 0, false}, {"mid_body", 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    // Verification is switched off again after every Reset, since each case needs unsigned
    // requests answered.
    ASSERT_TRUE(sim.Reset());
    ASSERT_TRUE(sim.SetVerify(false));
    Json::Value a;
    a["path"] = "/x.xml";
    a["body"] = "0123456789";
    a["drop"] = c.drop;
    ASSERT_TRUE(sim.Script(a));
    simtest::Reply r = simtest::Call(sim.Port(), "GET", "/x.xml");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.head.find("\r\n\r\n") != std::string::npos, c.headComplete);
    EXPECT_LT(r.body.size(), 10u);
  }
  Json::Value slow;
  slow["path"] = "/slow";
  slow["delayMs"] = 300;
  ASSERT_TRUE(sim.Script(slow));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(simtest::Call(sim.Port(), "GET", "/slow").status, 200);
  // The reply must take at least the scripted 300 ms delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(AuthoritySimTest, ScriptsDoNotAnswerRefusedSignatures) {
  Json::Value a;
  a["path"] = "/certApi/checkPay.xml";
  a["body"] = "<?xml version=\"1.0\"?><r><h><code>200</code><msg>paid</msg></h></r>";
  ASSERT_TRUE(sim.Script(a));
  const Fields f = {{"onlyNum", "1"}, {"appKey", "k1"}};
  // The scripted answer exists for this path, yet a body signed with the wrong secret still gets
  // the 401 refusal; only the correctly signed request gets "paid".
  simtest::Reply r =
      simtest::Call(sim.Port(), "POST", "/certApi/checkPay.xml", SignedBody(f, "bad"));
  EXPECT_NE(r.body.find("<code>401</code>"), std::string::npos);
  r = simtest::Call(sim.Port(), "POST", "/certApi/checkPay.xml", SignedBody(f, "s1"));
  EXPECT_NE(r.body.find("paid"), std::string::npos);
}

TEST_F(AuthoritySimTest, AdminRefusesBadInput) {
  EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/answers", "{not json").status, 400);
  // "later" is not one of the drop values the simulator knows.
  EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/answers", R"({"path":"/a","drop":"later"})")
                .status,
            400);
  EXPECT_EQ(
      simtest::Call(sim.Port(), "POST", "/__admin/answers", R"({"path":"/a","status":99})").status,
      400);
  // An answer without a path is refused.
  EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/answers", R"({"status":200})").status, 400);
  EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/answers", R"({"path":"/a","status":"abc"})")
                .status,
            400);
  EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/answers", R"({"path":"/a","body":{"x":1}})")
                .status,
            400);
  // Refused headers: not an object, a non-string value, a CR LF inside a value, and a ':' in a
  // name.
  for (const char* headers :
       {R"("x")", R"({"Location":1})", R"({"X":"a\r\nInjected: 1"})", R"({"Bad:Name":"v"})"}) {
    SCOPED_TRACE(headers);
    EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/answers",
                            std::string(R"({"path":"/a","headers":)") + headers + "}")
                  .status,
              400);
  }
  // An app without its secret is refused.
  EXPECT_EQ(simtest::Call(sim.Port(), "POST", "/__admin/apps", R"({"appKey":"k"})").status, 400);
  EXPECT_EQ(simtest::Call(sim.Port(), "GET", "/__admin/nothing").status, 404);
  // No request 7 has been recorded in this fresh simulator.
  EXPECT_EQ(simtest::Call(sim.Port(), "GET", "/__admin/requests/7/raw").status, 404);
  EXPECT_EQ(simtest::Call(sim.Port(), "GET", "/__admin/health").body, "ok");
}

// A port that is not one is refused at start, never replaced by another
// (the time-out ends a simulator that started listening anyway).
TEST(AuthoritySimCommandLine, RefusesABadPort) {
  // "8o" holds a letter o; "''" reaches the program as an empty argument, since popen runs the
  // command through the shell.
  for (const char* port : {"abc", "70000", "-1", "8o", "''"}) {
    SCOPED_TRACE(port);
    // timeout kills a simulator that accepted the port and kept listening, so the test still ends;
    // the exit status then differs from 2. 2>&1 puts the error message into the captured text.
    std::string command =
        "timeout 5 " + testenv::BinDir() + "/authority-sim --port " + port + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof(buffer), out)) text.append(buffer, n);
    // pclose returns the wait status, decoded by WIFEXITED and WEXITSTATUS.
    int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 2) << text;
    EXPECT_NE(text.find("--port wants a number"), std::string::npos) << text;
  }
}

// A client that keeps a connection open without a request does not hold the
// simulator up when it is told to stop.
TEST(AuthoritySimLifecycle, StopsAtOnceWithAnIdleConnectionOpen) {
  auto sim = std::make_unique<simtest::AuthoritySim>();
  ASSERT_TRUE(sim->Running());
  // A plain loopback connection that never sends a byte.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(sim->Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Connections are accepted in order: once a later one is answered, the
  // idle one is being served.
  ASSERT_TRUE(sim->SetVerify(true));
  auto start = std::chrono::steady_clock::now();
  // Destroying the simulator must stop it within 3 s although the idle connection is still open.
  sim.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Closed only after the stop, so the connection stays open throughout it.
  close(fd);
}

}  // namespace
