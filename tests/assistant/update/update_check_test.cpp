// The update check against the authority simulator: the request it sends,
// the one-day rule, the answers that stop it, the catalogue and its files
// laid into the install folder's temp folder, and the catalogue entries that
// would write outside their folders.
#include "assistant/update/update_check.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "assistant/core/config.h"
#include "assistant/service/service_address.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the window the check reports to: it keeps each status and error text in order,
// counts timer stops, and gives fixed certificate answers, of which the serial is expected back in
// the request body.
class RecordingUpdateHost : public UpdateHost {
 public:
  void SendStatus(const std::string& text) override { statuses.push_back(text); }
  void StopCheckTimer() override { ++timerStops; }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  std::string CertificateOwner() override { return "张三"; }
  std::string CertificateSerial() override { return "0A1B"; }
  std::vector<std::string> statuses;
  std::vector<std::string> errors;
  int timerStops = 0;
};

// Gives a local time the given number of hours back, in the same "year-month-day
// hour:minute:second" text the config keeps. For example, 49 takes 176400 seconds off now.
std::string HoursAgo(int hours) {
  std::time_t t = std::time(nullptr) - hours * 3600;
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Each test points the service address at the simulator's "/cams" root, so every request path
  // scripted below begins there.
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(sim.SetVerify(false));
    SetServiceAddress(sim.BaseUrl() + "/cams");
    install_ = InstallDir();
    config_ = install_ + "/config/config.ini";
  }
  void Script(const std::string& path, int status, const std::string& body) {
    Json::Value a;
    a["path"] = path;
    a["status"] = status;
    a["body"] = body;
    ASSERT_TRUE(sim.Script(a));
  }
  // Rewrites the whole config with CRLF line ends, so each test starts at version 2.2.6 with only
  // the given lastTime.
  void Config(const std::string& lastTime) {
    testenv::WriteFile(config_, "[version]\r\nver=2.2.6\r\nlastTime=" + lastTime + "\r\n");
  }
  std::string Key(const char* key) {
    return platform::profile::ReadString(config_, "version", key, "<none>");
  }
  // Scripts an answer offering 2.2.7 with catalogue "update.xml". The catalogue is then fetched
  // from getUpdate/Brevik/<newVersion>/<xmlAddr>, which is the second path scripted here.
  void Offer(const std::string& catalogue) {
    Script("/cams/updateApi/checkUpdate", 200,
           R"({"rtnCode":"200","rtnMsg":"ok","isUpdate":"yes","newVersion":"2.2.7","xmlAddr":"update.xml"})");
    Script("/cams/updateApi/getUpdate/Brevik/2.2.7/update.xml", 200, catalogue);
  }
  simtest::AuthoritySim sim;
  RecordingUpdateHost host;
  std::string install_, config_;
};

TEST_F(UpdateCheckTest, DownloadsTheCatalogueAndItsFilesIntoTemp) {
  // 49 hours is two whole days, enough for the check to go ahead (47 hours, as in the cases below,
  // stops it).
  Config(HoursAgo(49));
  // The sandbox's install folder; a host path is taken as it is.
  std::string installWin = install_;
  // A file is fetched from urlPath + "/" + fileVersion + "/" + fileName. For example, "Brevik" at
  // version v1 comes from /files/v1/Brevik.
  std::string base = sim.BaseUrl() + "/files";
  Offer("<?xml version=\"1.0\"?><update version=\"2.2.7\">"
        "<folder urlPath=\"" + base + "\" localPath=\"" + installWin + "\">"
        "<file fileName=\"Brevik\" fileVersion=\"v1\"/>"
        "<file fileName=\"lib\\plugin.so\" fileVersion=\"v1\"/>"
        "<file fileName=\"..\\..\\escape.txt\" fileVersion=\"v1\"/>"
        "<file fileName=\"/etc/absolute\" fileVersion=\"v1\"/>"
        "<file fileName=\"missing.bin\" fileVersion=\"v1\"/>"
        "</folder>"
        "<folder urlPath=\"" + base + "\" localPath=\"" + testenv::Root() + "/elsewhere\">"
        "<file fileName=\"outside.txt\" fileVersion=\"v1\"/>"
        "</folder></update>");
  // Only Brevik and lib\plugin.so should land under temp; the backslash becomes a folder, giving
  // temp/lib/plugin.so. The escaping, absolute and out-of-folder entries are answered too, so that
  // a write could happen if the check followed them.
  Script("/files/v1/Brevik", 200, "new program");
  Script("/files/v1/lib\\plugin.so", 200, "new library");
  Script("/files/v1/..\\..\\escape.txt", 200, "escaped");
  Script("/files/v1/outside.txt", 200, "outside");
  // The 404 for missing.bin still ends in the success status, so one failed file does not stop the
  // others.
  Script("/files/v1/missing.bin", 404, "not here");

  RunUpdateCheck(host);
  EXPECT_EQ(host.statuses,
            (std::vector<std::string>{"正在检测新版本...", "正在获取升级信息...", "正在下载升级文件...",
                                      "正在写入升级消息.", "下载成功,重启将完成更新."}));
  EXPECT_EQ(testenv::ReadFile(install_ + "/temp/Brevik"), "new program");
  EXPECT_EQ(testenv::ReadFile(install_ + "/temp/lib/plugin.so"), "new library");
  EXPECT_TRUE(fs::exists(install_ + "/config/update.xml"));
  EXPECT_FALSE(fs::exists(testenv::Root() + "/elsewhere"));
  for (const auto& e : fs::recursive_directory_iterator(testenv::Root()))
    EXPECT_NE(e.path().filename(), "escape.txt") << e.path();
  EXPECT_FALSE(fs::exists("/etc/absolute"));
  // After a successful download, flag is set to 1, ver is raised to the offered version and
  // lastTime is rewritten.
  EXPECT_EQ(Key("flag"), "1");
  EXPECT_EQ(Key("ver"), "2.2.7");
  EXPECT_NE(Key("lastTime"), HoursAgo(49));
  EXPECT_EQ(host.timerStops, 1);
  EXPECT_FALSE(UpdateCheckRunning());

  // The request's fields, in their order.
  Json::Value requests = sim.Requests();
  ASSERT_GE(requests.size(), 1u);
  // The body starts with the version field, and the unknown fields go out empty. certSN carries
  // the serial from the host.
  std::string body = sim.Recorded(0, "body");
  EXPECT_EQ(body.find("version=2.2.6&MAC=&IP=&keyType=&keySN=&certCN="), 0u) << body;
  EXPECT_NE(body.find("&certSN=0A1B&certIssuer=&certApp=&certDate=&sealType=&"), std::string::npos)
      << body;
}

TEST_F(UpdateCheckTest, AnswersThatEndTheCheck) {
  // Each case gives how old lastTime is and the answer to the check. The last two fields give the
  // statuses expected and whether the simulator should have seen any request.
  struct Case {
    const char* name;
    int hoursAgo;        // -1: no configuration file
    int status;          // of the check answer
    const char* answer;  // nullptr: not reached
    std::vector<std::string> statuses;
    bool requested;
  } cases[] = {
      {"47 hours: less than a whole day beyond one", 47, 200, nullptr,
       {"正在检测新版本...", "已是最新版本(V2.2.6)"}, false},
      {"no update", 49, 200, R"({"rtnCode":"200","rtnMsg":"","isUpdate":"no"})",
       {"正在检测新版本...", "正在获取升级信息...", "已是最新版本(V2.2.6)"}, true},
      {"refused", 49, 200, R"({"rtnCode":"500","rtnMsg":"服务维护中"})",
       {"正在检测新版本...", "正在获取升级信息...", "服务维护中"}, true},
      {"a status instead of an answer", 49, 503, "busy",
       {"正在检测新版本...", "正在获取升级信息..."}, true},
      {"not JSON", 49, 200, "<html/>", {"正在检测新版本...", "正在获取升级信息..."}, true},
  };
  // In every case the timer is stopped exactly once, and flag and ver stay untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim.Reset());
    ASSERT_TRUE(sim.SetVerify(false));
    Config(HoursAgo(c.hoursAgo));
    if (c.answer) Script("/cams/updateApi/checkUpdate", c.status, c.answer);
    // A fresh host, so the statuses of one case do not carry into the next.
    host = RecordingUpdateHost();
    RunUpdateCheck(host);
    EXPECT_EQ(host.statuses, c.statuses);
    EXPECT_EQ(host.timerStops, 1);
    EXPECT_EQ(Key("flag"), "<none>");
    EXPECT_EQ(Key("ver"), "2.2.6");
    EXPECT_EQ(sim.Requests().size() > 0, c.requested);
  }
}

TEST_F(UpdateCheckTest, ACatalogueThatCannotBeDownloadedWritesNothing) {
  Config(HoursAgo(49));
  // The catalogue answer is cut off partway through its 1000-byte body.
  Json::Value drop;
  drop["path"] = "/cams/updateApi/getUpdate/Brevik/2.2.7/update.xml";
  drop["status"] = 200;
  drop["body"] = std::string(1000, 'x');
  drop["drop"] = "mid_body";
  Script("/cams/updateApi/checkUpdate", 200,
         R"({"rtnCode":"200","isUpdate":"yes","newVersion":"2.2.7","xmlAddr":"update.xml"})");
  ASSERT_TRUE(sim.Script(drop));
  RunUpdateCheck(host);
  // A cut catalogue ends with the failure status, and leaves no catalogue file and no change to
  // the config.
  EXPECT_EQ(host.statuses.back(), "下载失败.");
  EXPECT_EQ(Key("flag"), "<none>");
  EXPECT_EQ(Key("ver"), "2.2.6");
  EXPECT_FALSE(fs::exists(install_ + "/config/update.xml"));
}

TEST_F(UpdateCheckTest, ACatalogueNameWithAFolderIsNotFollowed) {
  Config(HoursAgo(49));
  // An xmlAddr with parent folders is refused outright, with the same failure status.
  Script("/cams/updateApi/checkUpdate", 200,
         R"({"rtnCode":"200","isUpdate":"yes","newVersion":"2.2.7","xmlAddr":"../../evil.xml"})");
  RunUpdateCheck(host);
  EXPECT_EQ(host.statuses.back(), "下载失败.");
  EXPECT_FALSE(fs::exists(install_ + "/../evil.xml"));
}

// The catalogue lands in the config folder beside the files kept there; a
// name that is one of them would replace it with the catalogue.
TEST_F(UpdateCheckTest, ACatalogueNamedAfterAKeptFileReplacesNothing) {
  // Config.INI checks that a name differing only in case is refused as well.
  for (const char* name : {"config.ini", "Config.INI", "register.xml", "driver.xml",
                           "progress.gif"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(sim.Reset());
    ASSERT_TRUE(sim.SetVerify(false));
    Config(HoursAgo(49));
    std::string kept = install_ + "/config/" + name;
    // config.ini already holds the version keys written by Config, so it is not overwritten with
    // "kept". The other names are made here and removed at the end of the pass.
    if (std::string(name) != "config.ini") testenv::WriteFile(kept, "kept");
    std::string before = testenv::ReadFile(kept);
    Script("/cams/updateApi/checkUpdate", 200,
           std::string(R"({"rtnCode":"200","isUpdate":"yes","newVersion":"2.2.7","xmlAddr":")") +
               name + "\"}");
    Script(std::string("/cams/updateApi/getUpdate/Brevik/2.2.7/") + name, 200,
           "<update version=\"2.2.7\"/>");
    host = RecordingUpdateHost();
    RunUpdateCheck(host);
    EXPECT_EQ(host.statuses.back(), "下载失败.");
    EXPECT_EQ(testenv::ReadFile(kept), before);
    EXPECT_EQ(Key("ver"), "2.2.6");
    EXPECT_EQ(Key("flag"), "<none>");
    if (std::string(name) != "config.ini") std::filesystem::remove(kept);
  }
}

TEST_F(UpdateCheckTest, WithoutAConfigurationFileItIsMadeAndTheCheckGoesOn) {
  // Without the config, the check makes one with ver 1.0 and skin flag 2, stamps lastTime, makes
  // the temp folder and still asks the service.
  fs::remove(config_);
  Script("/cams/updateApi/checkUpdate", 200, R"({"rtnCode":"200","isUpdate":"no"})");
  RunUpdateCheck(host);
  EXPECT_EQ(host.statuses.back(), "已是最新版本(V2.2.6)");
  EXPECT_EQ(Key("ver"), "1.0");
  EXPECT_EQ(platform::profile::ReadString(config_, "skin", "flag"), "2");
  EXPECT_NE(Key("lastTime"), "<none>");
  EXPECT_TRUE(fs::is_directory(install_ + "/temp"));
}

// Days are whole days, rounded down. 47 hours is 1.96 days, giving 1; 49 hours is 2.04 days,
// giving 2; a date years back gives thousands.
TEST(WholeDays, AreCountedFromTheTextByPosition) {
  std::time_t now = std::time(nullptr);
  EXPECT_EQ(WholeDaysSince(HoursAgo(47), now), 1);
  EXPECT_EQ(WholeDaysSince(HoursAgo(49), now), 2);
  EXPECT_GT(WholeDaysSince("2018-05-24 00:00:00", now), 3000);
}

}  // namespace
