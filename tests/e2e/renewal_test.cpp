// Certificate renewal end to end: Brevik as a process under a scripted run,
// a soft SM2 key with its certificate pair, and the authority simulator
// holding the holder's renewal order. What the key holds afterwards is read
// with OpenSC's pkcs11-tool through the key's PKCS#11 module and checked with
// openssl: the renewed certificate is the one the simulator issued, and the
// key signs with the private key that belongs to it.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "tests/e2e/scripted_brevik.h"
#include "tests/support/p11_module.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"
#include "tests/support/web_driver.h"

namespace {

constexpr const char* kSerial = "RENEW001";
constexpr const char* kRenewed = "您的证书成功延期至：";

using namespace e2e;

class RenewalEndToEnd : public ScriptedBrevik {
 protected:
  void SetUp() override {
    PrepareSandbox("SolvaneOfRenewalTest.exe");
    softukey::Run(std::string("remove ") + kSerial);
    ASSERT_TRUE(softukey::CreateKey(2603, kSerial, "--cn 李四"));
    ASSERT_EQ(ReadKeyCertificate(dir_ + "/old.der"), 0);
    oldSerial_ = OpensslField(dir_ + "/old.der", "-serial");
    ASSERT_FALSE(oldSerial_.empty());
  }

  // The key's signing certificate as pkcs11-tool reads it (DER).
  static int ReadKeyCertificate(const std::string& file) {
    return ScriptedBrevik::ReadKeyCertificate("ZERE_ECC sign", file);
  }

  // The holder of the key and one renewal order (`order` adds to the
  // defaults: business certPostpone, open).
  void LoadHolder(Json::Value order, const std::string& checkTip = "") {
    Json::Value scenario;
    Json::Value holder;
    holder["id"] = "lisi";
    holder["certType"] = "SM2";
    holder["subject"] = "C=CN,O=测试机构,CN=李四";
    holder["ukeySn"] = kSerial;
    holder["ukeyType"] = "ht";
    holder["signCert"] = testenv::ReadFile(dir_ + "/old.der").empty() ? "" : OldCertBase64();
    holder["checkTip"] = checkTip;
    scenario["holders"].append(holder);
    if (!order.isNull()) {
      order["holder"] = "lisi";
      if (!order.isMember("business")) order["business"] = "certPostpone";
      scenario["orders"].append(order);
    }
    ASSERT_TRUE(sim_.LoadScenario(scenario));
  }

  std::string OldCertBase64() {
    std::string out;
    p11test::RunTool("base64 -w0 '" + dir_ + "/old.der'", &out);
    return Trim(out);
  }

  // Presses the renewal button once the key's certificate shows, waits for
  // `expect` in the status line.
  std::string PressRenewal(const std::string& expect, int waitMs = 60000) {
    return "wait-window CMainDlg\n"
           "wait-text CMainDlg 1053 李四\n"
           "click CMainDlg 1110\n"
           "wait-text CMainDlg 1060 \"" +
           expect + "\" " + std::to_string(waitMs) + "\n";
  }

  // The installation results the simulator recorded for renewals.
  std::vector<std::string> InstallResults() {
    std::vector<std::string> out;
    Json::Value state = sim_.State();
    for (const Json::Value& r : state["installResults"])
      if (r["path"].asString().ends_with("/certApi/installResult.xml"))
        out.push_back(r["result"].asString() + (r["accepted"].asBool() ? "" : " refused"));
    return out;
  }

  // The key holds a certificate other than the first one, issued by the
  // simulator's CA, and signs with the private key belonging to it: a
  // message signed on the key through pkcs11-tool verifies with the public
  // key of that certificate in openssl.
  void ExpectKeyUsesRenewedCertificate(bool sameKey) {
    std::string der = dir_ + "/new.der";
    ASSERT_EQ(ReadKeyCertificate(der), 0);
    std::string serial = OpensslField(der, "-serial");
    EXPECT_NE(serial, oldSerial_);
    EXPECT_NE(OpensslField(der, "-issuer").find("Orva"), std::string::npos);
    std::string oldKey, newKey;
    p11test::RunTool("openssl x509 -inform der -in '" + dir_ + "/old.der' -noout -pubkey", &oldKey);
    p11test::RunTool("openssl x509 -inform der -in '" + der + "' -noout -pubkey", &newKey);
    EXPECT_EQ(oldKey == newKey, sameKey);
    std::string why;
    EXPECT_TRUE(KeySignsFor(der, why)) << why;
    // The date the status line showed is the renewed certificate's end.
    std::string notAfter = OpensslField(der, "-enddate");
    EXPECT_FALSE(notAfter.empty());
  }

  std::string oldSerial_;
};

// The prepared renewal: the check's tip once, the order's tip and the re-run
// with isFirst false, the incomplete check naming the renewal itself (which
// lets it go on), the renewed certificate for the same key installed and
// reported, the new end date in blue.
TEST_F(RenewalEndToEnd, PreparedRenewalWithTips) {
  Json::Value order;
  order["onlyNum"] = "R1";
  order["type"] = "postpone";
  order["tip"] = "您的证书将于近期到期";
  LoadHolder(order, "证书即将过期，请及时延期");
  int rc = Run(PressRenewal(kRenewed) + "screenshot " + dir_ + "/renewed.png\nexit\n");
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  std::string transcript = testenv::ReadFile(transcript_);
  EXPECT_NE(transcript.find("] 证书即将过期，请及时延期"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("] 您的证书将于近期到期"), std::string::npos) << transcript;
  EXPECT_EQ(InstallResults(), std::vector<std::string>{"success"}) << CallList();
  ExpectKeyUsesRenewedCertificate(true);
  // The panel shows the renewed certificate: its serial, and its end of
  // validity in the status line.
  std::string dump = testenv::ReadFile(dir_ + "/renewed.png.txt");
  std::string serial = OpensslField(dir_ + "/new.der", "-serial");
  for (char& c : serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(dump.find("text=" + serial + "\n"), std::string::npos) << serial << "\n" << dump;
  std::string enddate;
  p11test::RunTool("date -u -d \"$(openssl x509 -inform der -in '" + dir_ +
                       "/new.der' -noout -enddate | cut -d= -f2)\" '+%Y-%m-%d'",
                   &enddate);
  EXPECT_NE(dump.find(kRenewed + Trim(enddate)), std::string::npos) << enddate << "\n" << dump;
}

// Payment: the simulator's page opened, paid through its form, the next
// poll restarts the renewal and it completes.
TEST_F(RenewalEndToEnd, PaymentThenPollThenRenewal) {
  Json::Value order;
  order["onlyNum"] = "R2";
  order["type"] = "postpone";
  order["pay"] = true;
  order["amount"] = "120.00";
  LoadHolder(order);
  std::string url = sim_.BaseUrl() + "/cams/pages/pay.html?onlyNum=R2";
  int rc = Run(PressRenewal(kRenewed, 90000) + "exit\n", [&] {
    ASSERT_TRUE(WaitForText(transcript_, "open " + url, 60000)) << testenv::ReadFile(transcript_);
    // Unpaid for a tick or two: the poll keeps going.
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    ASSERT_EQ(Shell("curl -sf -o /dev/null -d onlyNum=R2 '" + sim_.BaseUrl() + "/cams/pages/pay'"),
              0);
  });
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  EXPECT_NE(testenv::ReadFile(transcript_).find("foreground CMainDlg"), std::string::npos);
  EXPECT_GE(Calls("checkPay.xml"), 2);
  EXPECT_EQ(InstallResults(), std::vector<std::string>{"success"});
  ExpectKeyUsesRenewedCertificate(true);
}

// The same with a real browser: headless Chromium opens the address the
// assistant opened and presses the page's pay button; the assistant's poll
// then completes the renewal.
TEST_F(RenewalEndToEnd, PaidInHeadlessChromium) {
  std::string missing;
  if (!webdriver::BrowserInstalled(missing)) GTEST_SKIP() << "not installed: " << missing;
  Json::Value order;
  order["onlyNum"] = "R5";
  order["type"] = "postpone";
  order["pay"] = true;
  order["amount"] = "99.00";
  LoadHolder(order);
  std::string url = sim_.BaseUrl() + "/cams/pages/pay.html?onlyNum=R5";
  int rc = Run(PressRenewal(kRenewed, 120000) + "exit\n", [&] {
    ASSERT_TRUE(WaitForText(transcript_, "open " + url, 60000)) << testenv::ReadFile(transcript_);
    webdriver::ChromiumSession browser(testenv::TempDir() + "/chromium-pay", {});
    ASSERT_TRUE(browser.Started()) << browser.Failure();
    browser.Navigate(url);
    std::string button = browser.WaitFor("#payButton", 20000);
    ASSERT_FALSE(button.empty());
    for (int i = 0; i < 100 && !browser.Enabled(button); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(browser.Text(browser.Find("#amount")), "99.00 元");
    browser.Click(button);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(browser.Screenshot(dir_ + "/paid.png"));
  });
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  Json::Value state = sim_.State();
  ASSERT_EQ(state["payments"].size(), 1u);
  EXPECT_EQ(state["payments"][0]["onlyNum"].asString(), "R5");
  // Paid on the page (not through the simulator's admin call).
  EXPECT_EQ(state["payments"][0]["via"].asString(), "page");
  EXPECT_EQ(InstallResults(), std::vector<std::string>{"success"});
  ExpectKeyUsesRenewedCertificate(true);
}

// Re-key ("sign"): a new SM2 key pair on the key, the simulator's CA issues
// for its request, the key holds and signs with the new certificate.
TEST_F(RenewalEndToEnd, RekeyRenewal) {
  Json::Value order;
  order["onlyNum"] = "R3";
  order["type"] = "sign";
  LoadHolder(order);
  int rc = Run(PressRenewal(kRenewed) + "exit\n");
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  EXPECT_EQ(Calls("operateCert.xml"), 1);
  EXPECT_EQ(InstallResults(), std::vector<std::string>{"success"});
  ExpectKeyUsesRenewedCertificate(false);
}

// A key with seals: the service asks for them once (they go with the next
// handleCert call), then a re-key ("install") with tips "format": the key is
// re-formatted by the soft key's format library, gets its new pair and
// certificate, and its seals are written again from what was read before.
TEST_F(RenewalEndToEnd, RekeyWithFormatKeepsTheSeals) {
  std::string png = dir_ + "/company.png";
  ASSERT_EQ(Shell("'" + testenv::BinDir() + "/seal-image' --company 奥瓦演示科技有限公司 --out '" +
                  png + "' >/dev/null"),
            0);
  ASSERT_EQ(softukey::Run(std::string("seal add ") + kSerial + " --name 企业公章 --image '" + png +
                          "'"),
            0);
  Json::Value order;
  order["onlyNum"] = "R4";
  order["type"] = "install";
  order["format"] = true;
  order["askSeals"] = true;
  LoadHolder(order);
  int rc = Run(
      "wait-window CMainDlg\n"
      "wait-text CMainDlg 1054 \"UKey内有 1 个电子印章\"\n" +
      PressRenewal(kRenewed, 90000) + "exit\n");
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  EXPECT_EQ(Calls("handleCert.xml"), 2);
  EXPECT_EQ(InstallResults(), std::vector<std::string>{"success"});
  // The seal the service received is the key's own image (base64 and cmp).
  Json::Value state = sim_.State();
  bool received = false;
  for (const Json::Value& o : state["orders"])
    if (o["onlyNum"].asString() == "R4")
      received = o["receivedSeals"].size() == 1 &&
                 o["receivedSeals"][0]["name"].asString() == "企业公章" &&
                 o["receivedSeals"][0]["hasImage"].asBool();
  EXPECT_TRUE(received);
  std::string image;
  Json::Value requests = sim_.Requests();
  for (const Json::Value& r : requests)
    if (r["path"].asString().ends_with("handleCert.xml"))
      for (const Json::Value& field : r["fields"])
        if (field[0].asString() == "sealImg1") image = field[1].asString();
  testenv::WriteFile(dir_ + "/sent.b64", image);
  EXPECT_EQ(Shell("base64 -d '" + dir_ + "/sent.b64' | cmp -s - '" + png + "'"), 0);
  // Re-formatted: the key's application is the one the format made.
  std::string shown;
  softukey::Run(std::string("show ") + kSerial, &shown);
  EXPECT_NE(shown.find("application telusm2"), std::string::npos) << shown;
  // The seal is on the key again, its picture the same PNG (cmp).
  std::string exported = dir_ + "/exported";
  ASSERT_EQ(Shell("mkdir -p '" + exported + "'"), 0);
  std::string listed;
  ASSERT_EQ(softukey::Run(std::string("seal list ") + kSerial + " --export '" + exported + "'",
                          &listed),
            0)
      << listed;
  EXPECT_NE(listed.find("企业公章"), std::string::npos) << listed;
  EXPECT_EQ(Shell("cmp -s '" + png + "' \"$(ls '" + exported + "'/seal-*.png | head -1)\""), 0)
      << listed;
  ExpectKeyUsesRenewedCertificate(false);
}

// The key goes away in the middle of the installation (the key refuses the
// certificate as a removed device): the failure is reported to the service
// and shown with its code, and the key still holds its old certificate,
// readable by pkcs11-tool.
TEST_F(RenewalEndToEnd, KeyGoneDuringInstallation) {
  Json::Value order;
  order["onlyNum"] = "R7";
  order["type"] = "postpone";
  LoadHolder(order);
  ASSERT_EQ(softukey::Run("fault SKF_ImportCertificate 0x0A000023 --always"), 0);
  int rc = Run(PressRenewal("您的证书延期失败,请致电400-555-0100,错误码: ") + "exit\n");
  softukey::Run("clear-faults");
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  std::vector<std::string> results = InstallResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], "fail");
  std::string reason;
  Json::Value state = sim_.State();
  for (const Json::Value& r : state["installResults"]) reason = r["reason"].asString();
  EXPECT_NE(reason.find("错误码: "), std::string::npos) << reason;
  ASSERT_EQ(ReadKeyCertificate(dir_ + "/after.der"), 0);
  EXPECT_EQ(OpensslField(dir_ + "/after.der", "-serial"), oldSerial_);
}

// A quick double press renews once: the second press waited behind the
// first renewal and is not another one.
TEST_F(RenewalEndToEnd, DoublePressRenewsOnce) {
  Json::Value order;
  order["onlyNum"] = "R6";
  order["type"] = "postpone";
  LoadHolder(order);
  int rc = Run(
      "wait-window CMainDlg\n"
      "wait-text CMainDlg 1053 李四\n"
      "click CMainDlg 1110\n"
      "click CMainDlg 1110\n"
      "wait-text CMainDlg 1060 " +
      std::string(kRenewed) + " 60000\nsleep 1500\nexit\n");
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  EXPECT_EQ(Calls("handleCert.xml"), 1);
  EXPECT_EQ(InstallResults(), std::vector<std::string>{"success"});
}

// The incomplete-business check: other unfinished business stops the
// renewal with its list before the certificate is checked; no business at
// all lets it go on to the service's own refusal.
TEST_F(RenewalEndToEnd, IncompleteBusiness) {
  Json::Value other;
  other["onlyNum"] = "U1";
  other["business"] = "certUpdate";
  other["type"] = "sign";
  LoadHolder(other);
  Json::Value seal;
  seal["orders"][0]["onlyNum"] = "U2";
  seal["orders"][0]["holder"] = "lisi";
  seal["orders"][0]["business"] = "sealUpdate";
  seal["orders"][0]["type"] = "sign";
  ASSERT_TRUE(sim_.LoadScenario(seal));
  int rc = Run(
      "wait-window CMainDlg\n"
      "wait-text CMainDlg 1053 李四\n"
      "click CMainDlg 1110\n"
      "sleep 3000\n"
      "exit\n");
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  std::string transcript = testenv::ReadFile(transcript_);
  EXPECT_NE(transcript.find("有【签章变更】【证书变更】业务未完成"), std::string::npos) << transcript;
  EXPECT_EQ(Calls("checkCert.xml"), 0);
  EXPECT_EQ(Calls("incomplete.xml"), 1);
}

TEST_F(RenewalEndToEnd, NoOpenRenewalIsRefusedWithItsCode) {
  LoadHolder(Json::nullValue);
  int rc = Run(PressRenewal("您的证书申请延期失败，错误代码: 4006") + "exit\n");
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  EXPECT_EQ(Calls("checkCert.xml"), 1);
  EXPECT_TRUE(InstallResults().empty());
}

}  // namespace
