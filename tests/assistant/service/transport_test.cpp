// The two senders against the authority simulator: what goes on the wire and
// what comes back for each kind of answer.
#include <gtest/gtest.h>

#include "assistant/service/my_fun.h"
#include "assistant/service/service_address.h"
#include "assistant/service/service_request.h"
#include "assistant/core/config.h"
#include "assistant/core/diag_log.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

namespace {

// The Accept line the socket sender writes verbatim; both exact-wire checks below expect it.
const char kSocketAccept[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, "
    "application/msword, application/vnd.ms-powerpoint, */*\r\n";

class TransportTest : public testing::Test {
 protected:
  void SetUp() override {
    // The simulator is a member and starts before SetUp; if it did not start, each test stops
    // here.
    ASSERT_TRUE(sim.Running());
    WriteConfigValue("config.ini", "key", "appKey", "k-post");
    WriteConfigValue("config.ini", "key", "appSecret", "s-post");
    WriteConfigValue("config.ini", "APPINFO", "APPKEY", "k-socket");
    WriteConfigValue("config.ini", "APPINFO", "APPSECRET", "s-socket");
  }
  // Builds one script entry for the simulator. Callers add "times", "drop", "headers" or
  // "skipSignatureCheck" as needed.
  Json::Value Answer(const std::string& path, int status, const std::string& body) {
    Json::Value a;
    a["path"] = path;
    a["status"] = status;
    a["body"] = body;
    return a;
  }
  std::string Url(const std::string& path) { return sim.BaseUrl() + path; }
  // Both key:secret pairs match what SetUp writes to config.ini, so the simulator can check
  // signatures from either sender.
  simtest::AuthoritySim sim{{"--app", "k-post:s-post", "--app", "k-socket:s-socket"}};
};

TEST_F(TransportTest, SignedPostIsAcceptedWithItsExactGbkBody) {
  CServiceRequest request;
  request.AddParam("onlyNum", "123");
  request.AddParam("reason", "证书更新");
  std::string answer = request.SignedPost(Url("/certApi/installResult.xml"));
  EXPECT_TRUE(CMyFun::IsXmlAnswer(answer)) << answer;
  EXPECT_NE(answer.find("<code>200</code>"), std::string::npos) << answer;

  // The simulator records "ok" when the signature it recomputes matches the one sent.
  EXPECT_EQ(sim.Requests()[0]["signature"].asString(), "ok");

  // The body built independently: the fields in order of addition, GBK,
  // each followed by '&', the signature over the sorted UTF-8 entries, and
  // one zero byte after the form.
  const std::string& nonce = request.Values()[3];
  // With two own fields, appKey sits at index 2, so the nonce and time are at indices 3 and 4.
  const std::string& time = request.Values()[4];
  const std::string signature = simtest::Md5HexForTest(
      "s-post"
      "appKey=k-post&none=" +
      nonce + "&onlyNum=123&reason=证书更新&time=" + time);
  // The trailing zero byte is part of what is sent and is counted in Content-Length below.
  const std::string expectedBody =
      "onlyNum=123&reason=\xD6\xA4\xCA\xE9\xB8\xFC\xD0\xC2&appKey=k-post&none=" + nonce +
      "&time=" + time + "&signature=" + signature + "&" + std::string(1, '\0');
  EXPECT_EQ(sim.Recorded(0, "body"), expectedBody);
  // The Post sender speaks HTTP/1.1, and the header order and values must match exactly.
  EXPECT_EQ(sim.Recorded(0, "raw"),
            "POST /certApi/installResult.xml HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(sim.Port()) +
                "\r\n"
                "User-Agent: Brevik\r\n"
                "Content-Type: application/x-www-form-urlencoded;charset=GBK\r\n"
                "Accept: */*\r\n"
                "Content-Length: " +
                std::to_string(expectedBody.size()) + "\r\n\r\n" + expectedBody);
}

TEST_F(TransportTest, WrongSecretIsRefusedByTheAuthority) {
  // Only Post's secret changes, and the simulator still holds s-post, so the digests differ.
  WriteConfigValue("config.ini", "key", "appSecret", "not-the-secret");
  CServiceRequest request;
  request.AddParam("onlyNum", "1");
  std::string answer = request.SignedPost(Url("/newApplyApi/getCertType"));
  EXPECT_TRUE(CMyFun::IsJsonAnswer(answer));
  EXPECT_NE(answer.find("\"code\":\"401\""), std::string::npos) << answer;
  EXPECT_EQ(sim.Requests()[0]["signature"].asString(), "mismatch");
}

// A 200 answer comes back with every line ended by CRLF, even a last line that had no newline. Any
// other status comes back as its code in text, and a 302 is not followed.
TEST_F(TransportTest, SignedPostResultsForEachKindOfAnswer) {
  struct Case {
    const char* name;
    Json::Value script;
    std::string expected;
  } cases[] = {
      {"200, LF lines", Answer("/p", 200, "line1\nline2"), "line1\r\nline2\r\n"},
      {"200, CRLF lines", Answer("/p", 200, "a\r\nb\r\n"), "a\r\nb\r\n"},
      {"200, empty", Answer("/p", 200, ""), ""},
      {"404", Answer("/p", 404, "<html>missing</html>"), "404"},
      {"500", Answer("/p", 500, "oops"), "500"},
      {"302, not followed", Answer("/p", 302, "moved"), "302"},
  };
  // Only the 302 case carries a Location header, which shows that the redirect is ignored.
  cases[5].script["headers"]["Location"] = "/elsewhere";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "times" = 1 makes each script answer a single request, so the next case's script takes over.
    c.script["times"] = 1;
    ASSERT_TRUE(sim.Script(c.script));
    CServiceRequest request;
    EXPECT_EQ(request.SignedPost(Url("/p")), c.expected);
  }
  // A connection dropped at any of the three points yields neither an XML nor a JSON answer.
  for (const char* drop : {"before_answer", "mid_head", "mid_body"}) {
    SCOPED_TRACE(drop);
    Json::Value a = Answer("/p", 200, "<?xml version=\"1.0\"?><r><h><code>200</code></h></r>");
    a["drop"] = drop;
    a["times"] = 1;
    ASSERT_TRUE(sim.Script(a));
    CServiceRequest request;
    std::string answer = request.SignedPost(Url("/p"));
    EXPECT_FALSE(CMyFun::IsXmlAnswer(answer) || CMyFun::IsJsonAnswer(answer)) << answer;
  }
  // Bad addresses fail the same way, without a request on the wire.
  size_t recorded = sim.Requests().size();
  // An unsupported scheme, https, a missing scheme and a refused port each make SignedPost return
  // an empty answer.
  for (const std::string& url :
       {std::string("ftp://127.0.0.1/x"), std::string("https://127.0.0.1:1/x"),
        std::string("no-scheme/x"), std::string("http://127.0.0.1:1/x")}) {
    CServiceRequest request;
    EXPECT_EQ(request.SignedPost(url), "") << url;
  }
  // The request count is unchanged, so none of these addresses reached the simulator.
  EXPECT_EQ(sim.Requests().size(), recorded);
}

TEST_F(TransportTest, LargeAnswersAreBounded) {
  std::string tenMegabytes(10u << 20, 'a');
  Json::Value a = Answer("/big", 200, tenMegabytes);
  a["times"] = 1;
  ASSERT_TRUE(sim.Script(a));
  CServiceRequest request;
  // One line of 10 MiB gains the CRLF that the line rule appends, so the size is 10 MiB + 2.
  EXPECT_EQ(request.SignedPost(Url("/big")).size(), tenMegabytes.size() + 2);

  // One byte over kMaxAnswerBytes. The signature check is skipped because the unsigned SendRequest
  // below reads the same path.
  a = Answer("/huge", 200, std::string(CServiceRequest::kMaxAnswerBytes + 1, 'b'));
  a["skipSignatureCheck"] = true;
  ASSERT_TRUE(sim.Script(a));
  CServiceRequest tooMuch;
  EXPECT_EQ(tooMuch.SignedPost(Url("/huge")), "");
  std::string transcript, head, body;
  // An oversized answer gives SendRequest the same return value, 5, as the failed exchanges below.
  EXPECT_EQ(CMyFun::SendRequest(false, Url("/huge"), transcript, head, body), 5);
}

TEST_F(TransportTest, SignedSocketPostSendsItsExactBytes) {
  ASSERT_TRUE(
      sim.Script(Answer("/certApi/incomplete.xml", 200,
                        "<?xml version=\"1.0\"?><r><h><code>200</code><tip>无</tip></h></r>")));
  CServiceRequest request;
  request.AddParam("signCertSn", "0A1B");
  request.AddParam("ukeyType", "ht");
  std::string url = "http://localhost:" + std::to_string(sim.Port()) + "/certApi/incomplete.xml";
  // The socket sender returns the body exactly as sent, with none of the CRLF line rule that
  // SignedPost applies.
  std::string answer = request.SignedSocketPost(url);
  EXPECT_EQ(answer, "<?xml version=\"1.0\"?><r><h><code>200</code><tip>无</tip></h></r>");

  // HTTP/1.0, with Content-Length before Host, the host name upper-cased from "localhost", and
  // exactly Body() after the blank line.
  std::string expected = std::string("POST /certApi/incomplete.xml HTTP/1.0\r\n") + kSocketAccept +
                         "Accept-Language: en-us\r\nAccept-Encoding: gzip, deflate\r\n"
                         "User-Agent: Mozilla/4.0\r\nContent-Length: " +
                         std::to_string(request.Body().size()) +
                         "\r\nHost: LOCALHOST\r\n"
                         "Content-Type: application/x-www-form-urlencoded;charset=GBK\r\n\r\n" +
                         request.Body();
  EXPECT_EQ(sim.Recorded(0, "raw"), expected);
  EXPECT_EQ(sim.Requests()[0]["signature"].asString(), "ok");
  // The socket sender takes its key from section APPINFO.
  EXPECT_EQ(request.Body().rfind("signCertSn=0A1B&ukeyType=ht&appKey=k-socket&none=", 0), 0u);
}

TEST_F(TransportTest, SendRequestGetWithoutSchemeAndItsOutputs) {
  // Verification is turned off because the GET sends no signature.
  sim.SetVerify(false);
  ASSERT_TRUE(sim.Script(Answer("/q", 200, "hello")));
  // The preset value shows that a GET replaces the transcript with the request it sends.
  std::string transcript = "ignored for a GET", head, body;
  std::string url = "127.0.0.1:" + std::to_string(sim.Port()) + "/q?x=1";
  // An address without a scheme is taken as plain HTTP here, unlike SignedPost, which refuses
  // "no-scheme/x"; 0 means success.
  ASSERT_EQ(CMyFun::SendRequest(false, url, transcript, head, body), 0);
  std::string expected = std::string("GET /q?x=1 HTTP/1.0\r\n") + kSocketAccept +
                         "Accept-Language: en-us\r\nAccept-Encoding: gzip, deflate\r\n"
                         "User-Agent: Mozilla/4.0\r\nHost: 127.0.0.1\r\n\r\n";
  // The transcript holds exactly the request text that the simulator received.
  EXPECT_EQ(transcript, expected);
  EXPECT_EQ(sim.Recorded(0, "raw"), expected);
  // The head runs from the status line through the blank line, and the body is returned apart from
  // it.
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  EXPECT_EQ(body, "hello");
}

TEST_F(TransportTest, SendRequestFailuresLeaveOutputsAndLogFive) {
  // https, a refused port and an empty host each return 5 and leave all three outputs as they
  // were.
  for (const std::string& url : {"https://127.0.0.1:" + std::to_string(sim.Port()) + "/x",
                                 std::string("http://127.0.0.1:1/x"), std::string("http:///x")}) {
    SCOPED_TRACE(url);
    std::string transcript = "body", head = "h", body = "b";
    EXPECT_EQ(CMyFun::SendRequest(true, url, transcript, head, body), 5);
    EXPECT_EQ(transcript, "body");
    EXPECT_EQ(head, "h");
    EXPECT_EQ(body, "b");
  }
  // The diagnostic log is stored in GBK, so it is converted before the search for the Chinese
  // text.
  std::string log = platform::text::FromGbk(testenv::ReadFile(DiagLogPath()));
  EXPECT_NE(log.find("[Error]: ---->CMyFun::SendRequest error , 错误返回值: 5"), std::string::npos)
      << log;

  // A server that closes in the middle of its head: what came is delivered.
  sim.SetVerify(false);
  Json::Value a = Answer("/cut", 200, "body");
  a["drop"] = "mid_head";
  ASSERT_TRUE(sim.Script(a));
  std::string transcript = "x=1&", head, body;
  // A head cut short still returns 0, with the partial head, no blank line and an empty body.
  EXPECT_EQ(CMyFun::SendRequest(true, Url("/cut"), transcript, head, body), 0);
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(head.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(body, "");

  // A body cut short of its announced length is a failed exchange: the start
  // of an XML answer would otherwise pass for the whole of it.
  a = Answer("/certApi/incomplete.xml", 200,
             "<?xml version=\"1.0\"?><r><h><code>200</code><tip>rest of the answer</tip></h></r>");
  a["drop"] = "mid_body";
  ASSERT_TRUE(sim.Script(a));
  transcript = "x=1&";
  head = "h";
  body = "b";
  // A short body returns 5, and the transcript and body keep their prior values.
  EXPECT_EQ(CMyFun::SendRequest(true, Url("/certApi/incomplete.xml"), transcript, head, body), 5);
  EXPECT_EQ(transcript, "x=1&");
  EXPECT_EQ(body, "b");
  CServiceRequest request;
  // The socket sender also returns an empty answer for the body that was cut short.
  EXPECT_EQ(request.SignedSocketPost(Url("/certApi/incomplete.xml")), "");
}

}  // namespace

namespace {

TEST(ServiceAddress, ComesFromTheFixedPathFileAndPrefixesEveryPath) {
  // Without the fixed config file, ServiceUrl returns the path unchanged.
  LoadServiceAddress();
  EXPECT_EQ(ServiceUrl("/certApi/checkPay.xml"),
            "/certApi/checkPay.xml");  // no file: the bare path
  testenv::WriteFile(platform::paths::HostPath(kFixedConfigPath),
                     "[server]\r\nserverIP=http://ca.example:8080/cams\r\n");
  LoadServiceAddress();
  EXPECT_EQ(ServiceUrl("/certApi/checkPay.xml"),
            "http://ca.example:8080/cams/certApi/checkPay.xml");
  // The prefix and the path are joined as they stand.
  EXPECT_EQ(ServiceUrl("x"), "http://ca.example:8080/camsx");  // no slash is inserted
}

}  // namespace
