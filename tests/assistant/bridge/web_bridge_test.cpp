// The local web bridge in the test's process, with a recording host in place
// of the main window, spoken to over plain sockets: its answers byte for
// byte, what reaches the host, and the bodies it must refuse.
#include "assistant/bridge/web_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/sim/authority/sim_process.h"

namespace {

using namespace std::chrono_literals;

// The acknowledgement as a page must receive it (the JSON's one blank after
// the first comma, the terminating chunk).
const std::string kAckJson =
    "{\"applynum\":\"a1461fbec5da81953c06b049c31eff6b721033be\", "
    "\"certnum\":\"ae6f939170bf\",\"retCode\":\"300\",\"retMsg\":\"成功收到消息，安装证书成功！\"}";
// The chunk size line is hexadecimal, so it must equal kAckJson's byte count; changing the JSON
// means changing it too.
const std::string kAcknowledgement =
    "HTTP/1.1 200 OK\r\n"
    "Access-Control-Allow-Origin:*\r\n"
    "Access-Control-Allow-Credentials:true\r\n"
    "Access-Control-Allow-Methods:GET,POST\r\n"
    "Transfer-Encoding: chunked\r\n\r\n"
    "97\r\n" +
    kAckJson + "\r\n0\r\n\r\n";
// 奥瓦信安公司 in GBK (made with iconv(1)).
const std::string kCompanyGbk = "\xB0\xC2\xCD\xDF\xD0\xC5\xB0\xB2\xB9\xAB\xCB\xBE";

// Counts overlapping HandOver calls with an atomic, and holdMs stretches each call so any overlap
// would show. Bodies copies under the mutex so the test thread can read while HandOver runs.
class RecordingHost : public BridgeHost {
 public:
  void HandOver(const std::string& body) override {
    int now = ++inside;
    EXPECT_EQ(now, 1) << "two jobs at once";
    if (holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    {
      std::lock_guard<std::mutex> lock(mutex);
      bodies.push_back(body);
    }
    --inside;
  }
  std::vector<std::string> Bodies() {
    std::lock_guard<std::mutex> lock(mutex);
    return bodies;
  }
  std::atomic<int> inside{0};
  int holdMs = 0;
  std::mutex mutex;
  std::vector<std::string> bodies;
};

// Content-Length is the body's byte count. Each extraHeaders line must end in CRLF.
std::string Post(const std::string& body, const std::string& extraHeaders = "") {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A client that connects and sends `bytes`, keeping its side open.
int OpenAndSend(int port, const std::string& bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  return fd;
}

class WebBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    // Port "0" lets the system choose a free port, which Port() then reports.
    ASSERT_TRUE(bridge.Start("0"));
    port = bridge.Port();
    ASSERT_GT(port, 0);
  }
  // The head and body are joined so answers can be compared byte for byte.
  std::string Raw(const std::string& request) {
    simtest::Reply r = simtest::Exchange(port, request);
    return r.head + r.body;
  }
  RecordingHost host;
  CWebBridge bridge{host};
  int port = 0;
};

TEST_F(WebBridgeTest, OtherMethodsGetTheCompanyName) {
  // Every method other than POST gets a fixed 1024-byte body: the company name in GBK, then zero
  // bytes. The answer carries no CORS headers, and nothing reaches the host.
  for (const char* method : {"GET", "OPTIONS", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    std::string raw = Raw(std::string(method) + " /any/path?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Origin: http://127.0.0.1:8080\r\n"
                          "Access-Control-Request-Method: POST\r\n\r\n");
    std::string head = raw.substr(0, raw.find("\r\n\r\n") + 4);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\nServer: CivetWeb/", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Length: 1024\r\n"), std::string::npos);
    EXPECT_EQ(head.find("Access-Control"), std::string::npos) << "no CORS: pages post simply";
    std::string body = raw.substr(head.size());
    ASSERT_EQ(body.size(), 1024u);
    EXPECT_EQ(body.substr(0, kCompanyGbk.size()), kCompanyGbk);
    EXPECT_EQ(body.find_first_not_of('\0', kCompanyGbk.size()), std::string::npos);
  }
  EXPECT_TRUE(host.Bodies().empty());
}

TEST_F(WebBridgeTest, PostsReachTheHostAndGetTheAcknowledgement) {
  struct Case {
    const char* name;
    std::string request;
    std::string handed;
  } cases[] = {
      {"a job with Chinese text",
       Post("{\"function\":\"SOF_ApplyCertNew\",\"applyid\":\"申请1\",\"certid\":\"D1\"}"),
       "{\"function\":\"SOF_ApplyCertNew\",\"applyid\":\"申请1\",\"certid\":\"D1\"}"},
      // What GBK cannot hold arrives as '?', as the code page conversion does.
      {"characters outside GBK", Post("{\"function\":\"x😀\"}"), "{\"function\":\"x?\"}"},
      {"empty body", Post(""), ""},
      {"not JSON", Post("<xml/>"), "<xml/>"},
      {"chunked body",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\n4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n",
       "{\"a\":1}"},
  };
  // n counts the cases, so each request must add exactly one body, and the last body must be the
  // one just sent.
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Raw(c.request), kAcknowledgement);
    auto bodies = host.Bodies();
    ASSERT_EQ(bodies.size(), ++n);
    EXPECT_EQ(bodies.back(), c.handed);
  }
}

TEST_F(WebBridgeTest, BadBodiesAreRefusedBeforeTheHost) {
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"not UTF-8", Post("{\"function\":\"\xB0\xC2\"}"), 400},
      {"10 MB announced", Post(std::string(10u << 20, 'a')), 413},
      {"one byte over 1 MiB", Post(std::string(CWebBridge::kMaxBodyBytes + 1, 'a')), 413},
      {"chunked over 1 MiB",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n" +
           std::string(0x100001, 'a') + "\r\n0\r\n\r\n",
       413},
      {"body shorter than announced",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n{\"function\":", 408},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simtest::Reply r = simtest::Exchange(port, c.request);
    EXPECT_EQ(r.status, c.status) << r.head;
    EXPECT_NE(r.head.find("Access-Control-Allow-Origin:*"), std::string::npos);
    EXPECT_NE(r.body.find("was not handed over"), std::string::npos) << r.body;
  }
  EXPECT_TRUE(host.Bodies().empty());
  // Exactly 1 MiB is taken.
  EXPECT_EQ(Raw(Post(std::string(CWebBridge::kMaxBodyBytes, 'a'))), kAcknowledgement);
  EXPECT_EQ(host.Bodies().size(), 1u);
}

TEST_F(WebBridgeTest, AClientThatNeverFinishesHoldsNothingUp) {
  int stalled =
      OpenAndSend(port, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"fun");
  ASSERT_GE(stalled, 0);
  int silent = OpenAndSend(port, "");
  ASSERT_GE(silent, 0);
  // The pause gives the bridge time to accept both idle connections before the real request
  // arrives.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Raw(Post("{\"function\":\"SOF_UpdateCert\"}")), kAcknowledgement);
  // An HTTP/1.0 request is still answered with an HTTP/1.1 status line.
  EXPECT_EQ(Raw("GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
  close(stalled);
  close(silent);
  auto bodies = host.Bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], "{\"function\":\"SOF_UpdateCert\"}");
}

TEST_F(WebBridgeTest, OneJobAtATime) {
  // Each HandOver lasts 200 ms, so if the three posts overlapped, the check inside HandOver would
  // fail.
  host.holdMs = 200;
  std::vector<std::thread> pages;
  std::atomic<int> acknowledged{0};
  for (int i = 0; i < 3; ++i)
    pages.emplace_back([&, i] {
      if (Raw(Post("{\"n\":" + std::to_string(i) + "}")) == kAcknowledgement) ++acknowledged;
    });
  for (auto& t : pages) t.join();
  EXPECT_EQ(acknowledged, 3);
  EXPECT_EQ(host.Bodies().size(), 3u);
}

TEST(WebBridge, APortInUseIsReported) {
  RecordingHost host;
  CWebBridge first(host);
  ASSERT_TRUE(first.Start("0"));
  CWebBridge second(host);
  // Starting a second bridge on a port already held by the first must fail and leave that bridge
  // stopped with port 0.
  EXPECT_FALSE(second.Start(std::to_string(first.Port())));
  EXPECT_FALSE(second.Running());
  EXPECT_EQ(second.Port(), 0);
}

TEST(WebBridge, ThePortComesFromTheEnvironmentOnlyAsANumber) {
  struct Case {
    const char* value;
    const char* port;
  } cases[] = {{nullptr, "51558"},      {"", "51558"},      {"0", "0"},
               {"47611", "47611"},      {"65536", "51558"}, {"443s", "51558"},
               {"0.0.0.0:80", "51558"}, {"80,81", "51558"}, {"123456", "51558"}};
  // The variable's value is saved so it can be put back after the cases.
  const char* saved = getenv("ORVA_BRIDGE_PORT");
  std::string keep = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.value)
      setenv("ORVA_BRIDGE_PORT", c.value, 1);
    else
      unsetenv("ORVA_BRIDGE_PORT");
    EXPECT_EQ(WebBridgePort(), c.port) << (c.value ? c.value : "(unset)");
  }
  setenv("ORVA_BRIDGE_PORT", keep.c_str(), 1);
}

TEST(WebBridge, ListensOnLoopbackOnly) {
  RecordingHost host;
  CWebBridge bridge(host);
  ASSERT_TRUE(bridge.Start("0"));
  // Another local address of the machine's loopback net is not served.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(bridge.Port()));
  a.sin_addr.s_addr = inet_addr("127.0.0.2");
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
}

}  // namespace
