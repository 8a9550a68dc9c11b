// Solvane as a process on a fresh drive root, on ports chosen for the test.
#include <curl/curl.h>
#include <event2/event.h>
#include <event2/http.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/clock.h"
#include "platform/sockets/sockets.h"
#include "plugin/plugin_log.h"
#include "plugin/request_handler.h"
#include "tests/plugin/solvane_harness.h"
#include "tests/support/test_env.h"

namespace {

using namespace solvane_test;

const std::string kRunning = "CA Plugin Server is Running...";
const std::string kVersion =
    "{\"retCode\":\"0\",\"retMsg\":\"成功获取版本号\",\"version\":\"2.0.2207.401\"}";
const std::string kNoSuch = "{\"retCode\":\"-9999\",\"retMsg\":\"没有此接口\"}";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SolvaneTest : public testing::Test {
 protected:
  void SetUp() override {
    // Drawn in one go: two separate draws may hand out the same port twice.
    std::vector<int> ports = UnusedPorts(6);
    ASSERT_EQ(ports.size(), 6u);
    https_.assign(ports.begin(), ports.begin() + 3);
    http_.assign(ports.begin() + 3, ports.end());
    work_ = testenv::TempDir() + "/solvane-cwd";
    std::filesystem::create_directories(work_);
    // Cases share nothing, even when run in one process.
    std::filesystem::remove_all(InstallFolder());
    std::filesystem::remove(PluginLogFile(platform::clock::Now()));
  }

  // With `captureOutput` the program's standard output and error go to
  // OutputText(".out") and OutputText(".err"); a `fileLimit` bounds its
  // open descriptors.
  void Start(bool withTls = true, bool debug = false, bool captureOutput = false,
             int fileLimit = 0) {
    if (withTls) {
      ASSERT_TRUE(MakeTlsFiles());
    }
    SetDebug(debug);
    solvane_ = std::make_unique<SolvaneProcess>(
        https_, http_, work_, captureOutput ? work_ + "/solvane" : "", fileLimit);
    ASSERT_GT(solvane_->pid(), 0);
    ASSERT_TRUE(WaitForListener(HttpUrl(http_[0]), 15000)) << "HTTP listener did not come up";
    if (withTls) {
      ASSERT_TRUE(WaitForListener(HttpsUrl(https_[0]), 15000, CaFile()))
          << "HTTPS listener did not come up";
    }
  }

  void SetDebug(bool on) {
    std::string marker = work_ + "/_Debug_";
    if (on)
      testenv::WriteFile(marker, "");
    else
      std::filesystem::remove(marker);
  }

  std::string OutputText(const char* extension) {
    return testenv::ReadFile(work_ + "/solvane" + extension);
  }

  std::vector<int> https_, http_;
  std::string work_;
  std::unique_ptr<SolvaneProcess> solvane_;
};

TEST_F(SolvaneTest, BothListenersAnswerGetAndVersion) {
  Start();
  for (const std::string& base : {HttpUrl(http_[0]), HttpsUrl(https_[0])}) {
    SCOPED_TRACE(base);
    std::string ca = base.rfind("https", 0) == 0 ? CaFile() : "";
    RequestOptions get;
    get.caFile = ca;
    for (const char* path : {"", "any/path?x=1"}) {
      Reply reply = Request(base + path, get);
      EXPECT_EQ(reply.curlCode, CURLE_OK);
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, kRunning);
      EXPECT_NE(std::find(reply.headers.begin(), reply.headers.end(),
                          "Content-Type: text/html; charset=ISO-8859-1"),
                reply.headers.end());
    }

    Reply version = Post(base + "some/path", "label=SOF_GetVersion", ca);
    EXPECT_EQ(version.curlCode, CURLE_OK);
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.body, kVersion);
    // Our four headers first and in this order, then the library's.
    ASSERT_GE(version.headers.size(), 5u);
    EXPECT_EQ(version.headers[0], "Access-Control-Allow-Credentials: true");
    EXPECT_EQ(version.headers[1], "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(version.headers[2], "Access-Control-Allow-Origin: *");
    EXPECT_EQ(version.headers[3], "Access-Control-Allow-Methods: GET,POST");
    EXPECT_NE(
        std::find(version.headers.begin(), version.headers.end(), "Transfer-Encoding: chunked"),
        version.headers.end());

    EXPECT_EQ(Post(base, "label=SOF_NoSuchThing", ca).body, kNoSuch);
    EXPECT_EQ(Post(base, "Srcdata=abc&Pwd=123456", ca).body, kNoSuch);
  }
}

// The PIN prompt of SOF_LoginSign holds its listener for as long as the
// holder takes, longer than the HTTPS connection time-out of 5 s: the page
// still gets its answer (here: the holder cancelled after 6.5 s).
TEST_F(SolvaneTest, LoginSignOverHttpsIsAnsweredAfterASlowPrompt) {
  const std::string steps = work_ + "/prompt-steps.txt";
  testenv::WriteFile(steps,
                     "wait-window 请输入U盾密码 60000\n"
                     "sleep 6500\n"
                     "click 请输入U盾密码 2\n");
  ScopedEnv script("ORVA_UI_SCRIPT", steps);
  Start();
  RequestOptions options;
  options.method = "POST";
  options.body = "label=SOF_LoginSign&Srcdata=abc&AuthType=P7";
  options.sendBody = true;
  options.caFile = CaFile();
  options.timeoutMs = 40000;
  Reply reply = Request(HttpsUrl(https_[0]), options);
  EXPECT_EQ(reply.curlCode, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"retCode\":\"-6034\",\"retMsg\":\"用户取消操作或未输入密码\"}");
  EXPECT_GE(reply.seconds, 6.0);
}

// Both listeners, HTTPS included, are reachable from this computer only.
TEST_F(SolvaneTest, ListenersBindLoopbackOnly) {
  Start();
  using Addresses = std::vector<std::string>;
  EXPECT_EQ(ListeningAddresses(http_[0]), Addresses{"0100007F"});
  EXPECT_EQ(ListeningAddresses(https_[0]), Addresses{"0100007F"});
}

// Unanswered requests lose their connection as soon as they are read, on
// both listeners, long before any time-out.
TEST_F(SolvaneTest, EmptyPostAndOptionsGetNoAnswer) {
  Start();
  RequestOptions options;
  options.timeoutMs = 1500;
  options.method = "OPTIONS";
  Reply reply = Request(HttpUrl(http_[0]), options);
  EXPECT_EQ(reply.curlCode, CURLE_GOT_NOTHING);
  EXPECT_EQ(reply.status, 0);
  EXPECT_LT(reply.seconds, 3.0);  // the listener's time-out is 30 s

  options.method = "POST";
  options.sendBody = true;
  reply = Request(HttpUrl(http_[0]), options);
  EXPECT_EQ(reply.curlCode, CURLE_GOT_NOTHING);
  EXPECT_EQ(reply.status, 0);
  EXPECT_LT(reply.seconds, 3.0);  // the listener's time-out is 30 s

  // The HTTPS listener drops the silent connection at once too, not after
  // its 5 s time-out.
  options.caFile = CaFile();
  options.timeoutMs = 15000;
  reply = Request(HttpsUrl(https_[0]), options);
  EXPECT_EQ(reply.curlCode, CURLE_GOT_NOTHING);
  EXPECT_EQ(reply.status, 0);
  EXPECT_LT(reply.seconds, 3.0);

  // Still serving afterwards.
  EXPECT_EQ(Post(HttpUrl(http_[0]), "label=SOF_GetVersion").body, kVersion);
}

TEST_F(SolvaneTest, BodyOverTheLimitIsRefused) {
  Start(true, true);
  const size_t limit = kMaxBodyBytes;
  std::string atLimit = "label=SOF_GetVersion&Srcdata=";
  atLimit.resize(limit, 'A');
  std::string overLimit = atLimit + "A";

  struct {
    const char* name;
    const std::string* body;
    bool chunked;
    bool accepted;
  } cases[] = {
      {"at limit", &atLimit, false, true},
      {"at limit, chunked", &atLimit, true, true},
      {"over limit", &overLimit, false, false},
      {"over limit, chunked", &overLimit, true, false},
  };
  for (const auto& c : cases) {
    for (bool tls : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (tls ? " over HTTPS" : " over HTTP"));
      RequestOptions options;
      options.method = "POST";
      options.sendBody = true;
      options.body = *c.body;
      options.chunked = c.chunked;
      options.timeoutMs = 15000;
      if (tls) options.caFile = CaFile();
      Reply reply = Request(tls ? HttpsUrl(https_[0]) : HttpUrl(http_[0]), options);
      if (c.accepted) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, kVersion);
      } else {
        // Refused by the HTTP layer; a client still sending may only see
        // the connection go.
        EXPECT_NE(reply.status, 200);
        EXPECT_EQ(reply.body.find("retCode"), std::string::npos);
      }
    }
  }
  std::string log = DebugLogText();
  EXPECT_EQ(Count(log, "length = " + std::to_string(limit) + " ,"), 4u);
  EXPECT_EQ(Count(log, "length = " + std::to_string(limit + 1)), 0u)
      << "an oversized body was dispatched";
  EXPECT_EQ(Post(HttpUrl(http_[0]), "label=SOF_GetVersion").body, kVersion);
}

TEST_F(SolvaneTest, MissingTlsFilesKeepHttpsRetryingWhileHttpServes) {
  std::filesystem::remove_all(InstallFolder());
  Start(false, true, true);
  EXPECT_EQ(Post(HttpUrl(http_[0]), "label=SOF_GetVersion").body, kVersion);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RequestOptions https;
  https.timeoutMs = 1000;
  EXPECT_NE(Request(HttpsUrl(https_[0]), https).curlCode, CURLE_OK);

  std::string log = DebugLogText();
  EXPECT_NE(log.find("[Debug]  Start Timer\n"), std::string::npos);
  // The probe of each chosen port failed to connect, which made it free.
  EXPECT_NE(log.find("[Error]  failed to open the port:" + std::to_string(http_[0]) + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("[Error]  failed to open the port:" + std::to_string(https_[0]) + "\n"),
            std::string::npos);
  EXPECT_GE(Count(log, "HttpS Server SSL_CTX_use_certificate_chain_file Faild===>"), 3u);
  EXPECT_NE(log.find("Http Server Start Success [" + std::to_string(http_[0]) + "]!"),
            std::string::npos);
  EXPECT_EQ(log.find("Https Server Start Success"), std::string::npos);

  // Once the installation data is there the next retry succeeds.
  ASSERT_TRUE(MakeTlsFiles());
  EXPECT_TRUE(WaitForListener(HttpsUrl(https_[0]), 10000, CaFile()));
  EXPECT_NE(DebugLogText().find("Https Server Start Success [" + std::to_string(https_[0]) + "]!"),
            std::string::npos);

  // Started by hand, the program says what keeps a listener down, once
  // however often it retries, and where each listener serves.
  solvane_->Stop();
  std::string errors = OutputText(".err");
  EXPECT_EQ(Count(errors, "Solvane: the HTTPS listener cannot start: "), 1u) << errors;
  EXPECT_NE(errors.find("certificate chain C:\\ORVA\\KestoClient\\ca.pem (" + InstallFolder() +
                        "/ca.pem): "),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("solvane-tls-files"), std::string::npos) << errors;
  std::string output = OutputText(".out");
  EXPECT_NE(output.find("Solvane: HTTP listener on 127.0.0.1:" + std::to_string(http_[0]) + "\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Solvane: HTTPS listener on 127.0.0.1:" + std::to_string(https_[0]) + "\n"),
            std::string::npos)
      << output;
}

// A port that a probe finds free but that cannot be bound keeps the
// listener retrying on it, with the reason said once, until it is released.
TEST_F(SolvaneTest, BindFailureIsRetriedUntilThePortIsFree) {
  BoundPort holder(http_[0]);
  ASSERT_TRUE(holder.bound());
  ASSERT_TRUE(MakeTlsFiles());
  SetDebug(true);
  solvane_ = std::make_unique<SolvaneProcess>(https_, http_, work_, work_ + "/solvane");
  ASSERT_TRUE(WaitForListener(HttpsUrl(https_[0]), 15000, CaFile()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string port = std::to_string(http_[0]);
  std::string log = DebugLogText();
  EXPECT_GE(Count(log, "[Error]  Http04 evhttp_bind_socket Faild [" + port + "]!\n"), 3u);
  EXPECT_EQ(log.find("Http Server Start Success"), std::string::npos);

  holder.Release();
  EXPECT_TRUE(WaitForListener(HttpUrl(http_[0]), 5000));
  EXPECT_EQ(Post(HttpUrl(http_[0]), "label=SOF_GetVersion").body, kVersion);
  solvane_->Stop();
  std::string errors = OutputText(".err");
  EXPECT_EQ(Count(errors, "Solvane: the HTTP listener cannot start: 127.0.0.1:" + port +
                              " cannot be bound: "),
            1u)
      << errors;
}

// This TLS library already refuses a key that does not match the
// certificate when the key file is loaded.
TEST_F(SolvaneTest, WrongKeyKeepsHttpsRetrying) {
  ASSERT_TRUE(MakeTlsFiles());
  // A key that belongs to another certificate.
  std::string key = testenv::ReadFile(InstallFolder() + "/server.key");
  std::filesystem::rename(InstallFolder(), InstallFolder() + ".first");
  ASSERT_TRUE(MakeTlsFiles());
  testenv::WriteFile(InstallFolder() + "/server.key", key);
  SetDebug(true);
  solvane_ = std::make_unique<SolvaneProcess>(https_, http_, work_);
  ASSERT_TRUE(WaitForListener(HttpUrl(http_[0]), 15000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GE(Count(DebugLogText(), "HttpS Server SSL_CTX_use_PrivateKey_file Faild!"), 3u);
  RequestOptions https;
  https.timeoutMs = 1000;
  https.caFile = CaFile();
  EXPECT_NE(Request(HttpsUrl(https_[0]), https).curlCode, CURLE_OK);
}

TEST_F(SolvaneTest, DebugLogFollowsMarkerFile) {
  Start(true, false);
  Post(HttpUrl(http_[0]), "label=SOF_GetVersion");
  EXPECT_EQ(DebugLogText(), "");

  SetDebug(true);
  Post(HttpUrl(http_[0]), "label=SOF_GetVersion&KeySN=1");
  std::string on = DebugLogText();
  EXPECT_NE(on.find("[Info]   HttpServerRecv_CallBack Start\n"), std::string::npos);
  EXPECT_NE(on.find("[Debug]  length = 28 , post data = label=SOF_GetVersion&KeySN=1\n"),
            std::string::npos);
  // An empty form is logged too, though it gets no answer.
  RequestOptions empty;
  empty.method = "POST";
  empty.sendBody = true;
  empty.timeoutMs = 300;
  EXPECT_EQ(Request(HttpUrl(http_[0]), empty).status, 0);
  on = DebugLogText();
  EXPECT_NE(on.find("[Debug]  length = 0 , post data = \n"), std::string::npos);

  SetDebug(false);
  Post(HttpUrl(http_[0]), "label=SOF_GetVersion");
  RequestOptions get;
  get.caFile = CaFile();
  Request(HttpsUrl(https_[0]), get);
  EXPECT_EQ(DebugLogText(), on);
}

TEST_F(SolvaneTest, SecondCopyMovesToNextPorts) {
  Start();
  SolvaneProcess second(https_, http_, work_);
  ASSERT_TRUE(WaitForListener(HttpUrl(http_[1]), 15000));
  ASSERT_TRUE(WaitForListener(HttpsUrl(https_[1]), 15000, CaFile()));
  EXPECT_EQ(Post(HttpUrl(http_[1]), "label=SOF_GetVersion").body, kVersion);
  EXPECT_EQ(Post(HttpsUrl(https_[1]), "label=SOF_GetVersion", CaFile()).body, kVersion);

  // The first copy still owns the first ports; ending it frees them.
  EXPECT_EQ(Post(HttpUrl(http_[0]), "label=SOF_GetVersion").body, kVersion);
  solvane_->Stop();
  RequestOptions quick;
  quick.timeoutMs = 1000;
  bool gone = false;
  for (int i = 0; i < 30 && !gone; ++i) {
    gone = Request(HttpUrl(http_[0]), quick).curlCode != CURLE_OK;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(Post(HttpUrl(http_[1]), "label=SOF_GetVersion").body, kVersion);
}

TEST_F(SolvaneTest, HttpsBindsSystemPortWhenAllCandidatesTaken) {
  // Something else listens on every HTTPS candidate. It holds a port of the
  // fixture's draw, so that it cannot be one of the HTTP candidates.
  event_base* base = event_base_new();
  evhttp* holder = evhttp_new(base);
  int taken = https_[0];
  ASSERT_NE(evhttp_bind_socket_with_handle(holder, "127.0.0.1", taken), nullptr);
  https_ = {taken, taken, taken};

  Start(false, true);
  ASSERT_TRUE(MakeTlsFiles());
  int port = 0;
  for (int i = 0; i < 100 && port == 0; ++i) {
    std::string log = DebugLogText();
    size_t at = log.find("Https Server Start Success [");
    if (at != std::string::npos) port = std::atoi(log.c_str() + at + 28);
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(port, 0);
  EXPECT_NE(port, taken);
  EXPECT_TRUE(WaitForListener(HttpsUrl(port), 5000, CaFile()));
  evhttp_free(holder);
  event_base_free(base);
}

// What once filled every descriptor of the service for half a minute: idle
// connections and a flood of empty POSTs, under a low limit of descriptors.
// The service stops accepting for a moment when none is left (saying so once
// a pause, never once an attempt), drops the idle ones at the deadline and
// the empty POSTs at once, and answers a real request meanwhile.
TEST_F(SolvaneTest, AFloodUnderFewDescriptorsLeavesRealRequestsServed) {
  ScopedEnv deadline("ORVA_SOLVANE_REQUEST_DEADLINE_MS", "2000");
  Start(true, false, true, 64);
  const int port = http_[0];
  std::vector<std::unique_ptr<RawClient>> idle, flood;
  // More than the service has descriptors for.
  for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<RawClient>(port));
  for (int i = 0; i < 100; ++i) {
    flood.push_back(std::make_unique<RawClient>(port));
    flood.back()->Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  }
  RequestOptions real;
  real.method = "POST";
  real.sendBody = true;
  real.body = "label=SOF_GetVersion";
  real.timeoutMs = 20000;
  Reply reply = Request(HttpUrl(port), real);
  EXPECT_EQ(reply.curlCode, CURLE_OK);
  EXPECT_EQ(reply.body, kVersion);
  EXPECT_LT(reply.seconds, 10.0);

  // Every connection is closed by the service, none kept for the 30 s time-out.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int open = 0;
  for (auto* clients : {&idle, &flood}) {
    for (auto& client : *clients) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (!client->ClosedByPeer(static_cast<int>(std::max<long>(0, left.count())))) ++open;
      EXPECT_EQ(client->received(), "");
    }
  }
  EXPECT_EQ(open, 0);
  EXPECT_TRUE(WaitForListener(HttpUrl(port), 5000));

  solvane_->Stop();
  std::string errors = OutputText(".err");
  EXPECT_EQ(errors.find("Error from accept() call"), std::string::npos) << errors.substr(0, 2000);
  size_t pauses = Count(errors, "Solvane: the HTTP listener cannot accept a connection (Too many open files); paused for 100 ms\n");
  EXPECT_GE(pauses, 1u) << errors.substr(0, 2000);
  // One line a pause: a few seconds of pauses of 100 ms each.
  EXPECT_LE(pauses, 150u) << errors.substr(0, 2000);
}

// A client that sends a byte now and then (here one a second) is dropped at
// the request's deadline, on both listeners: the bytes do not move it.
TEST_F(SolvaneTest, ATrickledRequestIsDroppedAtTheDeadline) {
  ScopedEnv deadline("ORVA_SOLVANE_REQUEST_DEADLINE_MS", "2500");
  Start();
  struct Slow {
    const char* name;
    int port;
    std::string bytes;
    std::unique_ptr<RawClient> client;
    double closedAfter = -1;
  } slow[] = {
      {"HTTP", http_[0], "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", nullptr},
      // The start of a TLS handshake record.
      {"HTTPS", https_[0], std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), nullptr},
  };
  auto start = std::chrono::steady_clock::now();
  for (Slow& s : slow) s.client = std::make_unique<RawClient>(s.port);
  for (size_t sent = 0; sent < 12; ++sent) {
    for (Slow& s : slow) {
      if (s.closedAfter >= 0) continue;
      if (s.client->ClosedByPeer()) {
        s.closedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        continue;
      }
      s.client->Send(s.bytes.substr(sent % s.bytes.size(), 1));
    }
    // A second between bytes; closing is noticed as it happens.
    for (Slow& s : slow) {
      if (s.closedAfter < 0 && s.client->ClosedByPeer(1000 / 2))
        s.closedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (slow[0].closedAfter >= 0 && slow[1].closedAfter >= 0) break;
  }
  for (const Slow& s : slow) {
    SCOPED_TRACE(s.name);
    EXPECT_GE(s.closedAfter, 2.0);
    EXPECT_LT(s.closedAfter, 6.0);
    EXPECT_EQ(s.client->received(), "");
  }
  EXPECT_EQ(Post(HttpUrl(http_[0]), "label=SOF_GetVersion").body, kVersion);
}

// The HTTP library takes the first Content-Length it finds and reads it as a
// signed number; the service refuses a request whose lengths disagree or are
// not plain digits, so no two readers of the same bytes see two requests.
TEST_F(SolvaneTest, ConflictingOrSignedLengthsAreRefused) {
  Start();
  const std::string body = "label=SOF_GetVersion";  // 20 bytes
  const struct {
    const char* name;
    std::string lengths;
    std::string body;
    bool answered;
  } cases[] = {
      {"one length", "Content-Length: 20\r\n", body, true},
      {"the same length twice", "Content-Length: 20\r\ncontent-length: 20\r\n", body, true},
      {"two lengths", "Content-Length: 20\r\nContent-Length: 21\r\n", body, false},
      {"two lengths, another case", "Content-Length: 20\r\nCONTENT-LENGTH: 2\r\n", body, false},
      {"a plus sign", "Content-Length: +20\r\n", body, false},
      {"minus zero", "Content-Length: -0\r\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(http_[0]);
    ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                            c.lengths + "\r\n" + c.body));
    EXPECT_TRUE(client.ClosedByPeer(10000));
    const std::string& reply = client.received();
    if (c.answered) {
      EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
      EXPECT_NE(reply.find(kVersion), std::string::npos) << reply;
    } else {
      EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << reply;
      EXPECT_EQ(reply.find("retCode"), std::string::npos) << reply;
    }
  }
}

// The service's programs say how they are used, and refuse what they do not
// know.
TEST(SolvanePrograms, HelpVersionAndUnknownOptions) {
  const struct {
    const char* program;
    const char* args;
    int exitCode;
    const char* out;  // expected at the start of the standard output
    const char* err;  // expected in the standard error
  } cases[] = {
      {"Solvane", "--help", 0, "usage: Solvane", ""},
      {"Solvane", "-h", 0, "usage: Solvane", ""},
      {"Solvane", "--version", 0, "Solvane 2.0.2207.401\n", ""},
      {"Solvane", "--port 1", 2, "", "Solvane: unknown option --port\nusage: Solvane"},
      {"Solvane", "start", 2, "", "Solvane: unknown option start"},
      {"solvane-tls-files", "--help", 0, "usage: solvane-tls-files", ""},
      {"solvane-tls-files", "--version", 0, "solvane-tls-files 2.0.2207.401\n", ""},
      {"solvane-tls-files", "--bogus", 2, "", "solvane-tls-files: unknown option --bogus\nusage:"},
      {"solvane-tls-files", "--out", 2, "", "solvane-tls-files: --out needs a folder"},
  };
  const std::string stem = testenv::TempDir() + "/program";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    // A program that started serving instead would be ended by the time-out.
    std::string command = "timeout 20 " + testenv::BinDir() + "/" + c.program + " " + c.args +
                          " >" + stem + ".out 2>" + stem + ".err";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    std::string out = testenv::ReadFile(stem + ".out"), err = testenv::ReadFile(stem + ".err");
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    if (*c.out == '\0') {
      EXPECT_EQ(out, "");
    }
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    if (*c.err == '\0') {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
