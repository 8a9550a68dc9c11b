// Brevik's local web bridge as a process: the answers a page gets, the jobs
// reaching the main window (seen in scripted runs' window dumps), a port in
// use, and a real browser handing over the simulator's online application.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"
#include "tests/support/web_driver.h"

namespace {

using namespace std::chrono_literals;

// 奥瓦信安公司 in GBK (made with iconv(1)).
const std::string kCompanyGbk = "\xB0\xC2\xCD\xDF\xD0\xC5\xB0\xB2\xB9\xAB\xCB\xBE";

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) {
  return WaitFor([&] { return testenv::ReadFile(file).find(text) != std::string::npos; },
                 timeoutMs);
}

// A listening socket on a free loopback port; its port.
int Listen(int& fd) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return 0;
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

// Every diagnostic log of the sandbox's temporary folder, as bytes.
std::string LogText() {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testenv::TempDir()))
    if (entry.is_regular_file() && entry.path().extension() == ".log")
      all += testenv::ReadFile(entry.path().string());
  return all;
}

int FreePort() {
  int fd = -1;
  int port = Listen(fd);
  close(fd);
  return port;
}

std::string Post(const std::string& body) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& output) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* out = freopen(output.c_str(), "w", stdout);
    (void)out;
    dup2(fileno(stdout), 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int WaitExit(pid_t pid, int timeoutMs) {
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BrevikBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", (testenv::Root() + "/run").c_str(), 1);
    setenv("ORVA_SOLVANE_EXE", "SolvaneOfBridgeTest.exe", 1);
    out_ = testenv::Root() + "/brevik-out.txt";
  }
  void TearDown() override {
    if (pid_ > 0) WaitExit(pid_, 1000);
  }
  // Starts Brevik on bridge port `port` with `script`.
  void Start(int port, const std::string& script, bool qt = false) {
    if (qt) {
      unsetenv("ORVA_UI");
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
      setenv("ORVA_UI", "headless", 1);
    }
    setenv("ORVA_BRIDGE_PORT", std::to_string(port).c_str(), 1);
    std::string file = testenv::Root() + "/script.txt";
    testenv::WriteFile(file, script);
    setenv("ORVA_UI_SCRIPT", file.c_str(), 1);
    pid_ = Spawn({testenv::BinDir() + "/Brevik", "-start"}, out_);
  }
  bool BridgeAnswers(int port) {
    return WaitFor([&] { return simtest::Call(port, "GET", "/").status == 200; }, 30000);
  }
  int Exit() {
    int rc = WaitExit(pid_, 30000);
    pid_ = -1;
    return rc;
  }
  std::string Out() { return testenv::ReadFile(out_); }

  std::string out_;
  pid_t pid_ = -1;
};

TEST_F(BrevikBridgeTest, PagesHandJobsToTheMainWindow) {
  int port = FreePort();
  std::string shotIssue = testenv::Root() + "/issue.png", shotPin = testenv::Root() + "/pin.png";
  std::string answered = testenv::Root() + "/bridge-answered";
  // The jobs come once the start-up's key checks (which show the
  // certificate tab) are over.
  Start(port,
        "wait-window CMainDlg\n"
        "sleep 1500\n"
        "wait-text CIssuePage 1044 申请一 30000\n"
        "screenshot " +
            shotIssue +
            "\n"
            "wait-window CPinChangePage 30000\n"
            "screenshot " +
            shotPin +
            "\n"
            // Out only once the bridge answered the last job.
            "wait-file \"" +
            answered + "\" 30000\n"
            "exit\n");
  ASSERT_TRUE(BridgeAnswers(port)) << Out();
  ASSERT_TRUE(WaitForText(out_, "script 2: sleep 1500: ok", 30000)) << Out();

  for (const char* method : {"GET", "OPTIONS"}) {
    simtest::Reply r = simtest::Call(port, method, "/");
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_EQ(r.body.size(), 1024u) << method;
    EXPECT_EQ(r.body.substr(0, kCompanyGbk.size()), kCompanyGbk) << method;
  }

  // An online new application, its codes in UTF-8 with a character GBK
  // cannot hold.
  simtest::Reply ack = simtest::Exchange(
      port, Post("{\"function\":\"SOF_ApplyCertNew\",\"applyid\":\"申请一\",\"certid\":\"D😀1\","
                 "\"adminid\":\"\",\"uniqueId\":\"Q1\"}"));
  EXPECT_EQ(ack.status, 200);
  EXPECT_NE(ack.body.find("\"retCode\":\"300\""), std::string::npos) << ack.body;
  ASSERT_TRUE(WaitForText(out_, "script 4: screenshot", 30000)) << Out();
  std::string issue = testenv::ReadFile(shotIssue + ".txt");
  EXPECT_NE(issue.find("window CIssuePage"), std::string::npos) << issue;
  EXPECT_NE(issue.find("1198 check-box visible enabled checked"), std::string::npos) << issue;
  EXPECT_NE(issue.find("1044 edit visible enabled rect=290,102,260,30 text=申请一\n"),
            std::string::npos)
      << issue;
  EXPECT_NE(issue.find("text=D?1\n"), std::string::npos) << issue;

  // Bodies that are no job change nothing (one nested deeper than the JSON
  // reader goes among them); the seal update opens its page.
  const std::string deep = "{\"function\":\"SOF_ApplyCertNew\",\"x\":" + std::string(5000, '[') +
                           std::string(5000, ']') + "}";
  for (const std::string& body : {std::string("not json"), std::string("{\"function\":1}"),
                                  std::string("{\"function\":\"\xB0\xC2\"}"), deep}) {
    simtest::Reply r = simtest::Exchange(port, Post(body));
    EXPECT_TRUE(r.status == 200 || r.status == 400) << r.head;
  }
  EXPECT_EQ(simtest::Exchange(port, Post("{\"function\":\"SOF_UpdateSeal\"}")).status, 200);
  testenv::WriteFile(answered, "");
  EXPECT_EQ(Exit(), 0) << Out();
  std::string pin = testenv::ReadFile(shotPin + ".txt");
  EXPECT_NE(pin.find("window CPinChangePage"), std::string::npos) << pin;
  EXPECT_EQ(pin.find("window CIssuePage"), std::string::npos) << pin;
  EXPECT_EQ(Out().find("Failed to create listener"), std::string::npos);
  // The start line in the diagnostic log (GBK, made with iconv(1)).
  EXPECT_NE(LogText().find("[Info]: -------------\xBC\xE0\xCC\xFD\xBF\xAA\xC6\xF4"
                           "-------------- , "),
            std::string::npos);
}

TEST_F(BrevikBridgeTest, APortInUseLeavesTheAssistantRunning) {
  int taken = -1;
  int port = Listen(taken);
  ASSERT_GT(port, 0);
  Start(port, "wait-window CMainDlg\nsleep 500\nexit\n");
  EXPECT_EQ(Exit(), 0) << Out();
  EXPECT_NE(Out().find("Failed to create listener\n"), std::string::npos) << Out();
  close(taken);
}

// Headless Chromium, driven through chromedriver, opens the authority's
// online application page and clicks its download button: the page posts
// SOF_ApplyCertNew to the running assistant, reads the acknowledgement's
// code, and the assistant shows the issue page in the online mode with both
// codes (a real screenshot and its control texts).
TEST_F(BrevikBridgeTest, ABrowserHandsTheOnlineApplicationToTheAssistant) {
  std::string missing;
  if (!webdriver::BrowserInstalled(missing)) GTEST_SKIP() << "not installed: " << missing;
  simtest::AuthoritySim sim({"--app", "k1:s1"});
  ASSERT_TRUE(sim.Running());
  Json::Value scenario;
  scenario["holders"][0]["id"] = "h";
  scenario["holders"][0]["certType"] = "SM2";
  scenario["holders"][0]["subject"] = "C=CN,O=奥瓦测试,CN=李四";
  scenario["applications"][0]["uuid"] = "U-2026-07";
  scenario["applications"][0]["onlyNum"] = "D-7781";
  scenario["applications"][0]["uniqueId"] = "Q7";
  scenario["applications"][0]["holder"] = "h";
  ASSERT_TRUE(sim.LoadScenario(scenario));

  int port = FreePort();
  std::string shot = testenv::Root() + "/browser-issue.png";
  std::string answered = testenv::Root() + "/page-answered";
  Start(port,
        "wait-window CMainDlg\n"
        "sleep 1500\n"
        "wait-text CIssuePage 1045 D-7781 60000\n"
        "screenshot " +
            shot +
            "\n"
            // The page has its answer before the assistant goes.
            "wait-file \"" +
            answered + "\" 60000\n"
            "exit\n",
        true);
  ASSERT_TRUE(BridgeAnswers(port)) << Out();
  ASSERT_TRUE(WaitForText(out_, "script 2: sleep 1500: ok", 30000)) << Out();

  webdriver::ChromiumSession browser(testenv::TempDir() + "/chromium-bridge", {});
  ASSERT_TRUE(browser.Started()) << browser.Failure();
  browser.Navigate(sim.BaseUrl() + "/pages/apply.html?assistant=" + std::to_string(port));
  std::string button = browser.WaitFor("#applications button", 20000);
  ASSERT_FALSE(button.empty());
  browser.Click(button);
  std::string reply = browser.Find("#reply");
  std::string code;
  WaitFor([&] { return !(code = browser.Attribute(reply, "data-ret-code")).empty(); }, 30000);
  std::string text = browser.Text(reply);
  testenv::WriteFile(answered, code);
  EXPECT_EQ(code, "300");
  EXPECT_EQ(text, "成功收到消息，安装证书成功！");
  EXPECT_EQ(Exit(), 0) << Out();
  std::string dump = testenv::ReadFile(shot + ".txt");
  EXPECT_NE(dump.find("window CIssuePage"), std::string::npos) << dump;
  EXPECT_NE(dump.find("1198 check-box visible enabled checked"), std::string::npos) << dump;
  EXPECT_NE(dump.find("1197 check-box visible enabled rect"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=U-2026-07\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=D-7781\n"), std::string::npos) << dump;
  // A real picture of the window came with the texts.
  std::string png = testenv::ReadFile(shot);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
}

}  // namespace
