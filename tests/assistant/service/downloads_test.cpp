/*
 * Checks HttpGetToFile, which returns a kHttpGet result code, and DownloadUrlToFile, which returns
 * 0 or -1 here, against the authority simulator process, plus the format GetMacAddress gives. The
 * fixture requires a running simulator, and Script queues a canned answer for a path. Each test
 * then downloads to one temporary target and reads the file back, or inspects the requests the
 * simulator recorded. Cases cover status handling, dropped connections, size limits, redirects,
 * authentication re-sends and what a failure leaves on disk.
 */
#include "assistant/service/downloads.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/service/mac_address.h"
#include "platform/paths.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

namespace {

class DownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(sim.SetVerify(false));
  }
  // Queues one answer for a path. times says how many requests it serves, with 0 keeping it for
  // every later request. drop names where the simulator cuts the connection: "before_answer"
  // before any status line, "mid_body" partway through the body.
  void Script(const std::string& path, int status, const std::string& body, int times = 0,
              const char* drop = "") {
    Json::Value a;
    a["path"] = path;
    a["status"] = status;
    a["body"] = body;
    a["times"] = times;
    a["drop"] = drop;
    a["contentType"] = "application/octet-stream";
    ASSERT_TRUE(sim.Script(a));
  }
  std::string Target() { return testenv::TempDir() + "/got.bin"; }
  simtest::AuthoritySim sim;
};

TEST_F(DownloadTest, HttpGetToFileResultCodes) {
  Script("/ok", 200, std::string(5000, 'z'));
  Script("/missing", 404, "<html>404</html>");
  Script("/locked", 401, "who are you");
  Script("/drop", 200, "x", 0, "before_answer");
  Script("/cut", 200, std::string(4000, 'c'), 0, "mid_body");
  const std::string base = sim.BaseUrl();
  struct Case {
    std::string url;
    std::string target;
    int code;
    const char* content;  // expected file content, nullptr: not checked
  } cases[] = {
      {base + "/ok", Target(), 0, nullptr},
      {base + "/missing", Target(), kHttpGetBadStatus, ""},
      {base + "/locked", Target(), kHttpGetBadStatus, ""},
      {"", Target(), kHttpGetBadUrl, nullptr},
      {base + "/ok", testenv::TempDir() + "/no/such/folder/f", kHttpGetFileCreate, nullptr},
      {"http://127.0.0.1:1/x", Target(), kHttpGetNoConnection, ""},
      {base + "/drop", Target(), kHttpGetNoStatus, ""},
      {base + "/cut", Target(), kHttpGetReadFailed, ""},  // no part of the answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::remove(Target().c_str());
    EXPECT_EQ(HttpGetToFile(c.url, c.target), c.code);
    // An expected content of "" means none of the answer's bytes, such as an error page, may reach
    // the file.
    if (c.content) {
      EXPECT_EQ(testenv::ReadFile(c.target), c.content);
    }
  }
  std::remove(Target().c_str());
  ASSERT_EQ(HttpGetToFile(base + "/ok", Target()), 0);
  EXPECT_EQ(testenv::ReadFile(Target()), std::string(5000, 'z'));
  // The host without a scheme is taken as http.
  ASSERT_EQ(HttpGetToFile("127.0.0.1:" + std::to_string(sim.Port()) + "/ok", Target()), 0);
}

TEST_F(DownloadTest, AFailedDownloadKeepsNoPartOfTheAnswer) {
  Script("/big", 200, std::string(300000, 'b'));
  Script("/cut", 200, std::string(400000, 'c'), 0, "mid_body");
  // The file that was there stays as it was.
  testenv::WriteFile(Target(), "the installed file");
  // A body cut midway, and a 300000-byte body against a 100000-byte limit, both fail, and the file
  // from before is left as it was.
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/cut", Target()), -1);
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/big", Target(), 100000), -1);
  EXPECT_EQ(testenv::ReadFile(Target()), "the installed file");
  // Nothing of the answer is left beside it either.
  std::filesystem::path target(Target());
  // No other entry in the folder may start with the target's name, so no partial download is left
  // beside the target.
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
    EXPECT_TRUE(entry.path() == target ||
                entry.path().filename().string().rfind(target.filename().string(), 0) != 0)
        << entry.path();
  std::remove(Target().c_str());
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/big", Target(), 100000), -1);
  EXPECT_FALSE(platform::paths::FileExists(Target()));
  // HttpGetToFile reports the oversized body as a read failure and leaves the target without the
  // answer's bytes.
  EXPECT_EQ(HttpGetToFile(sim.BaseUrl() + "/big", Target(), 100000), kHttpGetReadFailed);
  EXPECT_EQ(testenv::ReadFile(Target()), "");
  // Exactly the limit is taken whole.
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/big", Target(), 300000), 0);
  EXPECT_EQ(testenv::ReadFile(Target()).size(), 300000u);
  EXPECT_EQ(HttpGetToFile(sim.BaseUrl() + "/big", Target(), 300000), kHttpGetOk);
  EXPECT_EQ(testenv::ReadFile(Target()).size(), 300000u);
}

TEST_F(DownloadTest, AuthenticationReSendsAreBounded) {
  ASSERT_TRUE(sim.Reset());
  ASSERT_TRUE(sim.SetVerify(false));
  Script("/locked", 407, "proxy says no");
  EXPECT_EQ(HttpGetToFile(sim.BaseUrl() + "/locked", Target()), kHttpGetBadStatus);
  // Repeated 407 answers are re-sent a bounded number of times, so the simulator sees the first
  // request plus kMaxAuthResends.
  EXPECT_EQ(static_cast<int>(sim.Requests().size()), 1 + kMaxAuthResends);

  // A refusal followed by the file: only the file's bytes are written.
  Script("/once", 401, "refused", 1);
  Script("/once", 200, "the file");
  EXPECT_EQ(HttpGetToFile(sim.BaseUrl() + "/once", Target()), 0);
  EXPECT_EQ(testenv::ReadFile(Target()), "the file");
}

TEST_F(DownloadTest, RedirectsAndChallengesAreFollowedToTheFile) {
  auto scriptWith = [&](const std::string& path, int status, const std::string& body,
                        const char* header, const std::string& value, int times) {
    Json::Value a;
    a["path"] = path;
    a["status"] = status;
    a["body"] = body;
    a["times"] = times;
    a["headers"][header] = value;
    ASSERT_TRUE(sim.Script(a));
  };
  // A file moved elsewhere: both downloads fetch it, not the redirect page.
  scriptWith("/moved", 302, "moved page", "Location", "/file", 0);
  Script("/file", 200, "update bytes");
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/moved", Target()), 0);
  EXPECT_EQ(testenv::ReadFile(Target()), "update bytes");
  EXPECT_EQ(HttpGetToFile(sim.BaseUrl() + "/moved", Target()), 0);
  EXPECT_EQ(testenv::ReadFile(Target()), "update bytes");

  // A redirect loop ends, as a failure.
  scriptWith("/loop", 301, "again", "Location", "/loop", 0);
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/loop", Target()), -1);
  EXPECT_EQ(HttpGetToFile(sim.BaseUrl() + "/loop", Target()), kHttpGetBadStatus);
  // The count includes the earlier /moved requests. Staying within 40 shows both functions give up
  // on the loop.
  EXPECT_LE(sim.Requests().size(), 40u);

  // A URL with credentials: the challenge is answered and the file that
  // follows is written (a later request would get 404).
  scriptWith("/auth", 401, "log in", "WWW-Authenticate", "Basic realm=\"files\"", 1);
  Script("/auth", 200, "the guarded file", 1);
  Script("/auth", 404, "gone");
  std::string url = "http://u:p@127.0.0.1:" + std::to_string(sim.Port()) + "/auth";
  EXPECT_EQ(HttpGetToFile(url, Target()), 0);
  EXPECT_EQ(testenv::ReadFile(Target()), "the guarded file");
  // The last request is the one answered with the file. It carries a Basic Authorization header,
  // so the URL's credentials answered the challenge.
  Json::Value last = sim.Requests()[sim.Requests().size() - 1];
  EXPECT_NE(sim.Recorded(last["index"].asInt(), "raw").find("\r\nAuthorization: Basic dTpw\r\n"),
            std::string::npos);
}

TEST_F(DownloadTest, DownloadUrlToFileWritesWhateverComes) {
  Script("/missing", 404, "<html>error page</html>");
  Script("/file", 200, "update bytes");
  // Unlike HttpGetToFile, DownloadUrlToFile does not check the status: the 404 error page is
  // written and 0 is returned.
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/missing", Target()), 0);
  EXPECT_EQ(testenv::ReadFile(Target()), "<html>error page</html>");
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/file", Target()), 0);
  EXPECT_EQ(testenv::ReadFile(Target()), "update bytes");
  // Index 1 is the second recorded request, the one for /file.
  std::string raw = sim.Recorded(1, "raw");
  EXPECT_NE(raw.find("\r\nUser-Agent: Agent"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nPragma: no-cache\r\n"), std::string::npos);

  // An ftp URL, a refused connection and a missing folder all give -1.
  EXPECT_EQ(DownloadUrlToFile("ftp://127.0.0.1/x", Target()), -1);
  EXPECT_EQ(DownloadUrlToFile("http://127.0.0.1:1/x", Target()), -1);
  EXPECT_EQ(DownloadUrlToFile(sim.BaseUrl() + "/file", testenv::TempDir() + "/no/dir/f"), -1);
}

TEST(MacAddress, IsSixUpperCasePairsOrNothing) {
  std::optional<std::string> mac = GetMacAddress();
  if (!mac) GTEST_SKIP() << "this machine's own address has no hardware address";
  ASSERT_EQ(mac->size(), 17u);
  for (size_t i = 0; i < mac->size(); ++i) {
    char c = (*mac)[i];
    // A 17-character address is six pairs joined by five dashes. The dashes fall at indexes 2, 5,
    // 8, 11 and 14, where i % 3 == 2.
    if (i % 3 == 2) {
      EXPECT_EQ(c, '-');
    } else {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << *mac;
    }
  }
}

}  // namespace
