// Certificate download and issue end to end: Brevik as a process under
// scripted runs, soft keys, and the authority simulator holding
// authorization codes, system issue records and online applications. Jobs
// of web pages reach the assistant through its local bridge (curl, and
// headless Chromium on the simulator's application page). What the key
// holds afterwards is read with pkcs11-tool and checked with openssl: the
// key signs for the issued signing certificate and decrypts for the issued
// encryption certificate.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/scripted_brevik.h"
#include "tests/support/p11_module.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"
#include "tests/support/web_driver.h"

namespace {

using namespace e2e;

constexpr const char* kSerial = "ISSUE001";
constexpr const char* kIssued = "提示：您申请的证书已经制作成功！";
constexpr const char* kDownloaded = "您的证书已制作成功，谢谢使用！";

class IssueEndToEnd : public ScriptedBrevik {
 protected:
  void SetUp() override {
    PrepareSandbox("SolvaneOfIssueTest.exe");
    NewBridgePort();
    softukey::Run(std::string("remove ") + kSerial);
    ASSERT_TRUE(softukey::CreateKey(2603, kSerial, "--cn 王五"));
  }

  // The holder of the key, with `seals` of the kinds given ("company",
  // "legal", "signature"), and `more` merged into the scenario.
  void LoadWorld(Json::Value more, const std::vector<std::string>& seals = {},
                 const std::string& signCert = "") {
    Json::Value holder;
    if (!signCert.empty()) holder["signCert"] = signCert;
    holder["id"] = "wangwu";
    holder["certType"] = "SM2";
    holder["subject"] = "C=CN,O=奥瓦测试科技有限公司,CN=王五";
    holder["ukeyType"] = "ht";
    static const std::map<std::string, std::string> names = {
        {"company", "企业公章"}, {"legal", "法人代表印鉴"}, {"signature", "法人代表签名"}};
    for (const std::string& kind : seals) {
      Json::Value seal;
      seal["kind"] = kind;
      seal["name"] = names.at(kind);
      holder["seals"].append(seal);
    }
    more["holders"].append(holder);
    ASSERT_TRUE(sim_.LoadScenario(more));
  }

  // Waits for the key's certificate on the panel, then types `code` into
  // the authorization code page and presses "签发证书".
  static std::string AuthCodeSteps(const std::string& code, const std::string& expect,
                                   int waitMs = 90000) {
    return "type CAuthCodePage 1118 " + code +
           "\n"
           "click CAuthCodePage 1083\n"
           "wait-text CAuthCodePage 1041 \"" +
           expect + "\" " + std::to_string(waitMs) + "\n";
  }
  // Back to the certificate tab, the refresh button, a picture of the
  // panel as it reads the key again.
  static std::string RefreshAndShoot(const std::string& shot) {
    return "click CMainDlg 1102\nclick CMainDlg 1117\nsleep 2500\nwait-text CMainDlg 1053 王五 "
           "30000\nscreenshot " +
           shot + "\n";
  }
  static std::string Opening() {
    return "wait-window CMainDlg\n"
           "wait-text CMainDlg 1053 王五 30000\n"
           "click CMainDlg 1111\n";
  }

  // A free port for the next run's bridge (one that an earlier run just
  // let go of may not be free again yet).
  void NewBridgePort() {
    bridgePort_ = FreePort();
    ASSERT_GT(bridgePort_, 0);
    setenv("ORVA_BRIDGE_PORT", std::to_string(bridgePort_).c_str(), 1);
  }

  // Posts a job to the assistant's bridge as a web page does; true when it
  // acknowledged it. The bridge answers only once the window has handled
  // the job, which goes on a little after the page shows its outcome; the
  // file AckFile() says that the answer came (or that none will).
  bool HandOver(const Json::Value& job) {
    std::remove(AckFile().c_str());
    std::string body = Json::writeString(Json::StreamWriterBuilder(), job);
    simtest::Reply r = simtest::Exchange(
        bridgePort_, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                     "Content-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
    testenv::WriteFile(AckFile(), r.head + r.body);
    return r.body.find("\"retCode\":\"300\"") != std::string::npos;
  }
  std::string AckFile() const { return dir_ + "/bridge-answered"; }
  // The end of a run that handed jobs over: the assistant quits only after
  // the bridge answered the last one.
  std::string ExitAfterAnswer() const {
    return "wait-file \"" + AckFile() + "\" 60000\nexit\n";
  }
  // Waits for scripted step `n` to have run, then hands `job` over.
  void HandOverAfterStep(int n, const Json::Value& job) {
    ASSERT_TRUE(WaitForText(out_, "script " + std::to_string(n) + ": ", 60000)) << Out();
    ASSERT_TRUE(HandOver(job)) << Out();
  }

  // The results reported to the service for `path`, "result reason".
  std::vector<std::string> Reports(const std::string& path) {
    std::vector<std::string> out;
    Json::Value state = sim_.State();
    for (const Json::Value& r : state["installResults"])
      if (r["path"].asString().ends_with(path))
        out.push_back(r["result"].asString() + " " + r["reason"].asString());
    return out;
  }

  // The key now holds the issued pair: a signing certificate from the
  // simulator's CA for `subjectName`, for which the key signs, and an
  // encryption certificate, for which it decrypts.
  void ExpectIssuedPairOnKey(const std::string& subjectName) {
    std::string sign = dir_ + "/sign.der", enc = dir_ + "/enc.der";
    ASSERT_EQ(ReadKeyCertificate("ZERE_ECC sign", sign), 0);
    ASSERT_EQ(ReadKeyCertificate("ZERE_ECC enc", enc), 0);
    EXPECT_NE(OpensslField(sign, "-issuer").find("Orva"), std::string::npos);
    EXPECT_NE(OpensslField(sign, "-subject -nameopt utf8").find(subjectName), std::string::npos);
    std::string why;
    EXPECT_TRUE(KeySignsFor(sign, why)) << why;
    EXPECT_TRUE(KeyDecryptsFor(enc, why)) << why;
  }

  // The serial of the key's signing certificate, lower-case as the panel
  // shows it.
  std::string KeySerial() {
    std::string der = dir_ + "/serial.der";
    if (ReadKeyCertificate("ZERE_ECC sign", der) != 0) return {};
    std::string serial = OpensslField(der, "-serial");
    for (char& c : serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return serial;
  }

  static Json::Value SystemJob(const std::string& algorithm, const std::string& certId,
                               const std::string& adminId, const std::string& issueType) {
    Json::Value job;
    job["function"] = "SOF_IssueCertNew";
    job["applyid"] = algorithm;
    job["certid"] = certId;
    job["adminid"] = adminId;
    job["uniqueId"] = "";
    job["issueType"] = issueType;
    return job;
  }
  static Json::Value ApplyJob(const std::string& uuid, const std::string& onlyNum,
                              const std::string& uniqueId) {
    Json::Value job;
    job["function"] = "SOF_ApplyCertNew";
    job["applyid"] = uuid;
    job["certid"] = onlyNum;
    job["adminid"] = "";
    job["uniqueId"] = uniqueId;
    return job;
  }

  int bridgePort_ = 0;
};

// Codes of 5 and 7 characters never reach the service; "一键制章" checks the
// code the same way and, with nothing delivered, writes nothing.
TEST_F(IssueEndToEnd, AuthorizationCodeOfWrongLength) {
  LoadWorld(Json::Value(Json::objectValue));
  const std::string kSixDigits = "请确认输入的授权码是否为6位!";
  const std::string kNothingToMake = "签章制作失败，错误码:-9191";
  auto seal = [](const std::string& code, const std::string& expect) {
    return "type CAuthCodePage 1118 " + code + "\nclick CAuthCodePage 1088\nwait-text CAuthCodePage 1041 " +
           expect + "\n";
  };
  int rc = Run(Opening() + AuthCodeSteps("12345", kSixDigits) + seal("123456", kNothingToMake) +
               AuthCodeSteps("1234567", kSixDigits) + seal("123456", kNothingToMake) +
               seal("12345", kSixDigits) + "exit\n");
  ASSERT_EQ(rc, 0) << Out();
  EXPECT_EQ(Calls("getCertType.xml"), 0) << CallList();
  EXPECT_EQ(Calls("downloadCert.xml"), 0);
}

// A valid code for an SM2 key, in each way the service may answer it: the
// request made on the key, the certificate installed and reported, the
// delivered seals made, or, when they cannot be made, the certificate taken
// out again.
TEST_F(IssueEndToEnd, AuthorizationCodeDownloads) {
  struct Case {
    const char* name;
    const char* type;
    bool twoStep;
    bool format;
    bool seals;
    std::vector<std::string> sealKinds;
    std::string expect;  // the page's text
    int operateCalls;
    int sealsOnKey;  // -1: the download failed
  };
  const Case cases[] = {
      {"one step", "sign", false, false, false, {}, kDownloaded, 0, 0},
      {"two steps", "sign", true, false, false, {}, kDownloaded, 1, 0},
      {"postpone installed from the download answer", "postpone", false, false, false, {},
       kDownloaded, 0, 0},
      {"the key re-formatted first", "sign", false, true, false, {}, kDownloaded, 0, 0},
      {"with seals", "install", false, false, true, {"company", "legal"}, kDownloaded, 0, 2},
      {"seals that cannot be made", "sign", false, false, true, {},
       "证书下载申请失败，错误消息：制作电子签章接口异常，错误码：-9191", 0, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_.Reset());
    ASSERT_TRUE(sim_.SetApp("k", "s"));
    // A new key each time (its own serial: the module under test may keep
    // what it read of an earlier key of the same serial).
    softukey::Run(std::string("remove ") + kSerial);
    std::string serial = "ISSUE1" + std::to_string(++n);
    ASSERT_TRUE(softukey::CreateKey(2603, serial, "--cn 王五"));
    std::string before = KeySerial();
    Json::Value world;
    world["licenses"][0]["license"] = "246802";
    world["licenses"][0]["holder"] = "wangwu";
    world["licenses"][0]["type"] = c.type;
    world["licenses"][0]["twoStep"] = c.twoStep;
    world["licenses"][0]["format"] = c.format;
    world["licenses"][0]["seals"] = c.seals;
    LoadWorld(world, c.sealKinds);
    std::string shot = dir_ + "/panel.png";
    std::string steps = Opening() + AuthCodeSteps("246802", c.expect);
    if (c.sealsOnKey >= 0)
      steps += RefreshAndShoot(shot);
    int rc = Run(steps + "exit\n");
    ASSERT_EQ(rc, 0) << Out();
    EXPECT_EQ(Calls("getCertType.xml"), 1) << CallList();
    EXPECT_EQ(Calls("operateCert.xml"), c.operateCalls) << CallList();
    auto sent = Sent("downloadCert.xml");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ukeySn"], serial);
    EXPECT_EQ(sent[0]["license"], "246802");
    if (c.sealsOnKey < 0) {
      EXPECT_TRUE(Reports("installResult.xml").empty());
      // Taken out again: the key holds no signing certificate any more.
      EXPECT_EQ(KeySerial(), "");
      softukey::Run("remove " + serial);
      continue;
    }
    EXPECT_EQ(Reports("installResult.xml"), std::vector<std::string>{"success success"});
    ExpectIssuedPairOnKey("王五");
    std::string after = KeySerial();
    EXPECT_NE(after, before);
    // The panel, read again, shows the new certificate.
    std::string dump = testenv::ReadFile(shot + ".txt");
    EXPECT_NE(dump.find("text=" + after + "\n"), std::string::npos) << after << "\n" << dump;
    std::string listed;
    if (c.format) {
      softukey::Run("show " + serial, &listed);
      EXPECT_NE(listed.find("application telusm2"), std::string::npos) << listed;
    }
    softukey::Run(std::string("seal list ") + serial, &listed);
    if (c.sealsOnKey == 2) {
      EXPECT_NE(listed.find("企业公章"), std::string::npos) << listed;
      EXPECT_NE(listed.find("法人代表印鉴"), std::string::npos) << listed;
    }
    softukey::Run("remove " + serial);
  }
}

}  // namespace

namespace {

// System issues handed over by the operator's page, one per issue type: a
// new pair on the key, an update (a new pair in the existing container),
// and a renewal that keeps the key ("postpone": no request, keyReq "111",
// no seals even when the holder has some).
TEST_F(IssueEndToEnd, SystemIssueOfEachType) {
  struct Case {
    const char* issueType;  // the issue record's
    const char* handedOver;  // the job's issueType
    bool sameKey;
    const char* sealsLine;
    int sealsOnKey;
  };
  const Case cases[] = {
      {"new", "new", false, "签章个数：1", 1},
      {"update", "update", false, "签章个数：1", 1},
      {"postpone", "postpone", true, "此次发证流程无需进行签章制作", 0},
      // A type the assistant does not know is a new issue.
      {"new", "补办", false, "签章个数：1", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handedOver);
    ASSERT_TRUE(sim_.Reset());
    ASSERT_TRUE(sim_.SetApp("k", "s"));
    softukey::Run(std::string("remove ") + kSerial);
    std::string serial = "ISSUE2" + std::to_string(++n);
    ASSERT_TRUE(softukey::CreateKey(2603, serial, "--cn 王五"));
    std::string oldDer = dir_ + "/old.der";
    ASSERT_EQ(ReadKeyCertificate("ZERE_ECC sign", oldDer), 0);
    std::string oldBase64;
    p11test::RunTool("base64 -w0 '" + oldDer + "'", &oldBase64);
    Json::Value world;
    world["issues"][0]["certId"] = "C-100";
    world["issues"][0]["adminId"] = "OP7";
    world["issues"][0]["holder"] = "wangwu";
    world["issues"][0]["certType"] = "SM2";
    world["issues"][0]["issueType"] = c.issueType;
    LoadWorld(world, {"company"}, Trim(oldBase64));
    std::string shot = dir_ + "/system.png";
    NewBridgePort();
    int rc = Run("wait-window CMainDlg\n"
                 "wait-text CMainDlg 1053 王五 30000\n"
                 "sleep 300\n"
                 "wait-text CIssuePage 1041 " + std::string(kIssued) + " 90000\n"
                 "screenshot " + shot + "\n" +
                     ExitAfterAnswer(),
                 [&] { HandOverAfterStep(3, SystemJob("SM2", "C-100", "OP7", c.handedOver)); });
    ASSERT_EQ(rc, 0) << Out();
    auto sent = Sent("/ismpIssueApi/issueCert");
    ASSERT_EQ(sent.size(), 1u) << CallList();
    EXPECT_EQ(sent[0]["adminId"], "OP7");
    EXPECT_EQ(sent[0]["keyReq"] == "111", std::string(c.issueType) == "postpone");
    EXPECT_EQ(Reports("/ismpIssueApi/installResult"), std::vector<std::string>{"success success"});
    std::string dump = testenv::ReadFile(shot + ".txt");
    // Started without a click: the system mode, the edits and the button
    // disabled, the result lines filled from the issued certificate.
    EXPECT_NE(dump.find("1197 check-box visible enabled checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("1199 button visible disabled"), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=王五\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find(std::string("text=") + c.sealsLine + "\n"), std::string::npos) << dump;
    ExpectIssuedPairOnKey("王五");
    std::string oldKey, newKey;
    p11test::RunTool("openssl x509 -inform der -in '" + oldDer + "' -noout -pubkey", &oldKey);
    p11test::RunTool("openssl x509 -inform der -in '" + dir_ + "/sign.der' -noout -pubkey", &newKey);
    EXPECT_EQ(oldKey == newKey, c.sameKey);
    std::string listed;
    softukey::Run("seal list " + serial, &listed);
    EXPECT_EQ(listed.find("企业公章") != std::string::npos, c.sealsOnKey > 0) << listed;
    softukey::Run("remove " + serial);
  }
}

// A system issue without an operator, then without a key: neither reaches
// the service.
TEST_F(IssueEndToEnd, SystemIssueWithoutOperatorOrKey) {
  LoadWorld(Json::Value(Json::objectValue));
  ASSERT_EQ(softukey::Run(std::string("pull ") + kSerial), 0);
  int rc = Run("wait-window CMainDlg\n"
               "sleep 1500\n"
               "wait-text CIssuePage 1041 未正确收到发证操作人员的ID，错误码：-8767 30000\n"
               "wait-text CIssuePage 1041 您的电脑未插入Ukey，请插入UKey下载证书，错误码：-8760 30000\n" +
                   ExitAfterAnswer(),
               [&] {
                 HandOverAfterStep(2, SystemJob("SM2", "C-1", "", "new"));
                 ASSERT_TRUE(WaitForText(out_, "script 3: ", 30000)) << Out();
                 ASSERT_TRUE(HandOver(SystemJob("SM2", "C-1", "OP7", "new")));
               });
  ASSERT_EQ(rc, 0) << Out();
  EXPECT_EQ(Calls("/ismpIssueApi/issueCert"), 0) << CallList();
}

// The online new application with its three seals; a second application
// with the same key in the same run is refused.
TEST_F(IssueEndToEnd, OnlineNewApplicationAndTheSameKeyAgain) {
  Json::Value world;
  for (const char* uuid : {"U-1", "U-2"}) {
    Json::Value a;
    a["uuid"] = uuid;
    a["onlyNum"] = std::string("D-") + uuid;
    a["uniqueId"] = std::string("Q-") + uuid;
    a["holder"] = "wangwu";
    a["certType"] = "SM2";
    world["applications"].append(a);
  }
  LoadWorld(world, {"company", "legal", "signature"});
  std::string shot = dir_ + "/online.png";
  int rc = Run("wait-window CMainDlg\n"
               "wait-text CMainDlg 1053 王五 30000\n"
               "sleep 300\n"
               "wait-text CIssuePage 1041 " + std::string(kIssued) + " 90000\n"
               "screenshot " + shot + "\n"
               "wait-text CIssuePage 1041 \"您当前Ukey已于 \" 60000\n"
               "screenshot " + shot + "-again.png\n" + ExitAfterAnswer(),
               [&] {
                 HandOverAfterStep(3, ApplyJob("U-1", "D-U-1", "Q-U-1"));
                 ASSERT_TRUE(WaitForText(out_, "script 5: ", 90000)) << Out();
                 ASSERT_TRUE(HandOver(ApplyJob("U-2", "D-U-2", "Q-U-2")));
               });
  ASSERT_EQ(rc, 0) << Out();
  auto sent = Sent("/newApplyApi/issueCert");
  ASSERT_EQ(sent.size(), 1u) << CallList();
  EXPECT_EQ(sent[0]["uniqueId"], "Q-U-1");
  EXPECT_EQ(Reports("/newApplyApi/installResult"), std::vector<std::string>{"success success"});
  std::string dump = testenv::ReadFile(shot + ".txt");
  EXPECT_NE(dump.find("1198 check-box visible enabled checked"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=签章个数：3\n"), std::string::npos) << dump;
  ExpectIssuedPairOnKey("王五");
  std::string listed;
  softukey::Run(std::string("seal list ") + kSerial, &listed);
  for (const char* name : {"企业公章", "法人代表印鉴", "法人代表签名"})
    EXPECT_NE(listed.find(name), std::string::npos) << listed;
  std::string again = testenv::ReadFile(shot + "-again.png.txt");
  EXPECT_NE(again.find("请插入其他UKey下载证书，错误码：-8867\n"), std::string::npos) << again;
}

// The browser path, for a new holder whose key holds no certificate yet:
// headless Chromium opens the simulator's online application page and
// presses its download button; the assistant downloads and installs without
// a click, the page gets the acknowledgement, and the panel, after a
// refresh, shows the certificate.
TEST_F(IssueEndToEnd, OnlineApplicationFromABrowserPage) {
  std::string missing;
  if (!webdriver::BrowserInstalled(missing)) GTEST_SKIP() << "not installed: " << missing;
  Json::Value world;
  world["applications"][0]["uuid"] = "U-2026-9";
  world["applications"][0]["onlyNum"] = "D-4471";
  world["applications"][0]["uniqueId"] = "Q9";
  world["applications"][0]["holder"] = "wangwu";
  world["applications"][0]["certType"] = "SM2";
  LoadWorld(world, {"company", "legal", "signature"});
  // A new holder's key: no certificate yet.
  softukey::Run(std::string("remove ") + kSerial);
  ASSERT_TRUE(softukey::CreateKey(2603, "ISSUE401", "--no-certs"));
  std::string issueShot = dir_ + "/browser-issue.png", panelShot = dir_ + "/browser-panel.png";
  std::string code, text;
  int rc = Run("wait-window CMainDlg\n"
               "wait-balloon 设备内无证书 30000\n"
               "sleep 300\n"
               "wait-text CIssuePage 1041 " + std::string(kIssued) + " 120000\n"
               "screenshot " + issueShot + "\n" + RefreshAndShoot(panelShot) + ExitAfterAnswer(),
               [&] {
                 ASSERT_TRUE(WaitForText(out_, "script 3: ", 60000)) << Out();
                 webdriver::ChromiumSession browser(testenv::TempDir() + "/chromium-issue", {});
                 ASSERT_TRUE(browser.Started()) << browser.Failure();
                 browser.Navigate(sim_.BaseUrl() + "/cams/pages/apply.html?assistant=" +
                                  std::to_string(bridgePort_));
                 std::string button = browser.WaitFor("#applications button", 20000);
                 ASSERT_FALSE(button.empty());
                 browser.Click(button);
                 std::string reply = browser.Find("#reply");
                 for (int i = 0; i < 600 && code.empty(); ++i) {
                   code = browser.Attribute(reply, "data-ret-code");
                   if (code.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 }
                 text = browser.Text(reply);
                 testenv::WriteFile(AckFile(), code);
               });
  ASSERT_EQ(rc, 0) << Out();
  EXPECT_EQ(code, "300");
  EXPECT_EQ(text, "成功收到消息，安装证书成功！");
  EXPECT_EQ(Reports("/newApplyApi/installResult"), std::vector<std::string>{"success success"});
  ExpectIssuedPairOnKey("王五");
  std::string dump = testenv::ReadFile(panelShot + ".txt");
  std::string serial = KeySerial();
  EXPECT_NE(dump.find("text=" + serial + "\n"), std::string::npos) << serial << "\n" << dump;
}

// Jobs and answers that are wrong, one after the other in one run: a job
// without codes, codes of 10 000 characters, answers without code or
// message, installation information of one part, and the key going away
// between the request and the installation (the failure reported to the
// service, the key still readable).
TEST_F(IssueEndToEnd, BadJobsAndAnswers) {
  Json::Value world;
  world["applications"][0]["uuid"] = "U-5";
  world["applications"][0]["onlyNum"] = "D-5";
  world["applications"][0]["uniqueId"] = "Q5";
  world["applications"][0]["holder"] = "wangwu";
  world["applications"][0]["certType"] = "SM2";
  LoadWorld(world);
  auto script = [&](const std::string& path, const std::string& body) {
    Json::Value a;
    a["path"] = "/cams" + path;
    a["status"] = 200;
    a["body"] = body;
    a["contentType"] = "application/json";
    a["times"] = 1;
    ASSERT_TRUE(sim_.Script(a));
  };
  const std::string longCode(10000, '7');
  Json::Value missing;
  missing["function"] = "SOF_ApplyCertNew";
  struct Step {
    std::string text;  // the page's error line afterwards
    std::function<void()> before;
    Json::Value job;
  };
  const std::vector<Step> steps = {
      {"错误提示：请您确保申请记录码和证书下载码均不为空，请重新输入，错误码：-8060", [] {},
       missing},
      {"错误消息：申请记录不存在，错误码：4002", [] {}, ApplyJob(longCode, longCode, "Q5")},
      {"错误消息：系统未返回正常的证书检测结果，可能原因：网络是否正常！，错误码：-8090",
       [&] { script("/newApplyApi/getCertType", "{\"msg\":\"成功\",\"certType\":\"SM2\"}"); },
       ApplyJob("U-5", "D-5", "Q5")},
      {"系统未返回正常操作的请求数据，错误码：-8063",
       [&] { script("/newApplyApi/issueCert", "{\"code\":\"200\",\"signCert\":\"MII\"}"); },
       ApplyJob("U-5", "D-5", "Q5")},
      {"返回安装码证书LraInfo异常，错误码：-1",
       [&] {
         script("/newApplyApi/issueCert",
                "{\"code\":\"200\",\"msg\":\"成功\",\"signCert\":\"MIIB\",\"lraInfo\":\"one\"}");
       },
       ApplyJob("U-5", "D-5", "Q5")},
      {"错误码：167772195",
       [&] {
         ASSERT_EQ(softukey::Run("fault SKF_ImportCertificate 0x0A000023 --always"), 0);
       },
       ApplyJob("U-5", "D-5", "Q5")},
  };
  std::string run = "wait-window CMainDlg\nwait-text CMainDlg 1053 王五 30000\nsleep 300\n";
  for (size_t i = 0; i < steps.size(); ++i)
    run += "wait-text CIssuePage 1041 \"" + steps[i].text + "\" 60000\nscreenshot " + dir_ +
           "/bad-" + std::to_string(i) + ".png\n";
  int rc = Run(run + ExitAfterAnswer(), [&] {
    for (size_t i = 0; i < steps.size(); ++i) {
      // Each job once the page showed the last one's outcome.
      ASSERT_TRUE(WaitForText(out_, "script " + std::to_string(3 + 2 * i) + ": ", 90000)) << Out();
      steps[i].before();
      ASSERT_TRUE(HandOver(steps[i].job)) << i;
    }
  });
  softukey::Run("clear-faults");
  ASSERT_EQ(rc, 0) << Out();
  for (size_t i = 0; i < steps.size(); ++i) {
    std::string dump = testenv::ReadFile(dir_ + "/bad-" + std::to_string(i) + ".png.txt");
    EXPECT_NE(dump.find("#ff0000"), std::string::npos) << dump;
  }
  // The codes of 10 000 characters went to the service as they were.
  auto types = Sent("/newApplyApi/getCertType");
  ASSERT_GE(types.size(), 1u);
  EXPECT_EQ(types[0]["uuid"], longCode);
  // Installations that failed were reported; the key is still readable.
  std::vector<std::string> reports = Reports("/newApplyApi/installResult");
  ASSERT_EQ(reports.size(), 2u) << CallList();
  EXPECT_EQ(reports[0], "fail 证书新办安装证书失败，错误码：-1");
  EXPECT_EQ(reports[1], "fail 证书新办安装证书失败，错误码：167772195");
  std::string listed;
  EXPECT_EQ(p11test::RunTool(Pkcs11Tool("--list-objects"), &listed), 0) << listed;
}

// System issues on an RSA key (HaiTai, its CSP): a new pair made through
// the enrollment stand-in in the key's CSP (its PIN asked once) and
// installed with its encryption key pair, and a renewal that keeps the key,
// written through the key's PKCS#11 module. The key signs for the issued
// certificate (pkcs11-tool signs, openssl verifies).
TEST_F(IssueEndToEnd, SystemIssueOnAnRsaKey) {
  int n = 0;
  for (const char* issueType : {"new", "update", "postpone"}) {
    SCOPED_TRACE(issueType);
    ASSERT_TRUE(sim_.Reset());
    ASSERT_TRUE(sim_.SetApp("k", "s"));
    softukey::Run(std::string("remove ") + kSerial);
    std::string serial = "ISSUE3" + std::to_string(++n);
    ASSERT_TRUE(softukey::CreateKey(2603, serial, "--alg rsa --cn 王五"));
    std::string oldDer = dir_ + "/old-rsa.der";
    ASSERT_EQ(ReadKeyCertificate("ZERE_ECC sign", oldDer), 0);
    std::string oldBase64;
    p11test::RunTool("base64 -w0 '" + oldDer + "'", &oldBase64);
    Json::Value world;
    world["issues"][0]["certId"] = "C-300";
    world["issues"][0]["adminId"] = "OP7";
    world["issues"][0]["holder"] = "wangwu";
    world["issues"][0]["certType"] = "RSA";
    world["issues"][0]["issueType"] = issueType;
    LoadWorld(world, {}, Trim(oldBase64));
    NewBridgePort();
    // A new pair in the CSP needs the key's PIN, asked once.
    std::string pin = std::string(issueType) != "postpone"
                          ? "wait-window CCspPinDlg 60000\ntype CCspPinDlg 1001 774209\n"
                            "click CCspPinDlg 1\n"
                          : "";
    int rc = Run("wait-window CMainDlg\n"
                 "wait-text CMainDlg 1053 王五 30000\n"
                 "sleep 300\n" +
                     pin + "wait-text CIssuePage 1041 " + std::string(kIssued) +
                     " 90000\n" + ExitAfterAnswer(),
                 [&] { HandOverAfterStep(3, SystemJob("RSA", "C-300", "OP7", issueType)); });
    ASSERT_EQ(rc, 0) << Out() << Transcript();
    EXPECT_EQ(Reports("/ismpIssueApi/installResult"), std::vector<std::string>{"success success"});
    // The certificate the simulator issued, and the key's object of the
    // same serial with the private key of its identifier.
    Json::Value state = sim_.State();
    std::string issued;
    for (const Json::Value& r : state["issues"])
      if (r["certId"].asString() == "C-300") issued = r["issued"]["signCert"].asString();
    ASSERT_FALSE(issued.empty()) << state.toStyledString();
    testenv::WriteFile(dir_ + "/issued.b64", issued);
    ASSERT_EQ(Shell("base64 -d '" + dir_ + "/issued.b64' > '" + dir_ + "/issued.der'"), 0);
    std::string issuedSerial = OpensslField(dir_ + "/issued.der", "-serial");
    std::string listed;
    ASSERT_EQ(p11test::RunTool(Pkcs11Tool("--list-objects --type cert"), &listed), 0);
    size_t at = listed.find("serial:     " + issuedSerial);
    ASSERT_NE(at, std::string::npos) << issuedSerial << "\n" << listed;
    size_t idAt = listed.find("ID:", at);
    ASSERT_NE(idAt, std::string::npos);
    std::string id = Trim(listed.substr(idAt + 3, listed.find('\n', idAt) - idAt - 3));
    while (!id.empty() && id[0] == ' ') id.erase(0, 1);
    testenv::WriteFile(dir_ + "/rsa-message.txt", "RSA证书签名");
    std::string out;
    ASSERT_EQ(p11test::RunTool(Pkcs11Tool("--login --pin 774209 --sign -m SHA256-RSA-PKCS --id " +
                                          id + " -i '" + dir_ + "/rsa-message.txt' -o '" + dir_ +
                                          "/rsa.sig'"),
                               &out),
              0)
        << out;
    ASSERT_EQ(p11test::RunTool("openssl x509 -inform der -in '" + dir_ +
                                   "/issued.der' -noout -pubkey -out '" + dir_ + "/rsa-pub.pem'",
                               &out),
              0);
    EXPECT_EQ(p11test::RunTool("openssl dgst -sha256 -verify '" + dir_ + "/rsa-pub.pem' -signature '" +
                                   dir_ + "/rsa.sig' '" + dir_ + "/rsa-message.txt'",
                               &out),
              0)
        << out;
    std::string oldKey, newKey;
    p11test::RunTool("openssl x509 -inform der -in '" + oldDer + "' -noout -pubkey", &oldKey);
    p11test::RunTool("openssl x509 -inform der -in '" + dir_ + "/issued.der' -noout -pubkey", &newKey);
    EXPECT_EQ(oldKey == newKey, std::string(issueType) == "postpone");
    softukey::Run("remove " + serial);
  }
}

}  // namespace
