// PIN recovery end to end: Brevik as a process under a scripted run, a soft
// key whose user PIN is locked, and the authority simulator holding the
// holder's unlock request. The new PIN is then checked on the key with
// OpenSC's pkcs11-tool through the key's PKCS#11 module, and the upload of
// documents is made with curl, as a browser would post the page's form.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "tests/e2e/scripted_brevik.h"
#include "tests/support/p11_module.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

constexpr const char* kSerial = "UNLOCK01";
constexpr const char* kPhone = "13800138000";

using namespace e2e;

class UnlockEndToEnd : public ScriptedBrevik {
 protected:
  void SetUp() override {
    PrepareSandbox("SolvaneOfUnlockTest.exe");
    // A key of type 2603 with its SM2 certificate pair, its user PIN locked.
    softukey::Run(std::string("remove ") + kSerial);
    ASSERT_TRUE(softukey::CreateKey(2603, kSerial, "--cn 张三"));
    ASSERT_EQ(softukey::Run(std::string("lock-pin ") + kSerial), 0);
    std::string shown;
    softukey::Run(std::string("show ") + kSerial, &shown);
    size_t at = shown.find("serial ");
    ASSERT_NE(at, std::string::npos) << shown;
    certSerial_ = shown.substr(at + 7, shown.find(',', at) - at - 7);
  }

  // The holder of the key with unlock request `onlyNum` in `mode`.
  void LoadRequest(const std::string& onlyNum, const std::string& mode, Json::Value unlock) {
    Json::Value scenario;
    Json::Value holder;
    holder["id"] = "zhang";
    holder["subject"] = "C=CN,O=测试机构,CN=张三";
    holder["ukeySn"] = kSerial;
    holder["ukeyType"] = "ht";
    holder["signCertSn"] = certSerial_;
    holder["phone"] = kPhone;
    scenario["holders"].append(holder);
    unlock["onlyNum"] = onlyNum;
    unlock["holder"] = "zhang";
    unlock["mode"] = mode;
    unlock["unlockNum"] = "135790";
    scenario["unlocks"].append(unlock);
    ASSERT_TRUE(sim_.LoadScenario(scenario));
  }

  // The unlock results the simulator recorded, in order.
  std::vector<std::string> UnlockResults() {
    std::vector<std::string> out;
    Json::Value state = sim_.State();
    for (const Json::Value& r : state["installResults"])
      if (r["path"].asString().ends_with("unlockResult.xml")) out.push_back(r["result"].asString());
    return out;
  }

  // pkcs11-tool logs in to the key with `pin` through the key's PKCS#11
  // module: 0 when the key took it.
  int LoginWithPkcs11Tool(const std::string& pin) {
    std::string module = platform::paths::HostPath("C:\\Windows\\System32") + "/HtPkcs1120050.so";
    std::string out;
    int rc = p11test::RunTool(
        "pkcs11-tool --module '" + module + "' --login --pin '" + pin + "' --list-objects", &out);
    testenv::WriteFile(testenv::Root() + "/pkcs11-tool.txt", out);
    return rc;
  }

  void Activate(const std::string& onlyNum) {
    Json::Value v;
    v["onlyNum"] = onlyNum;
    ASSERT_EQ(sim_.PostAdmin("activate", v).status, 200);
  }

  std::string certSerial_;
};

// The reserved number, an SMS code from the simulator, the new PIN.
TEST_F(UnlockEndToEnd, SmsPath) {
  Json::Value unlock;
  unlock["smsCode"] = "246810";
  LoadRequest("L1", "phone", unlock);
  ASSERT_NE(LoginWithPkcs11Tool("774209"), 0);  // locked
  int rc =
      Run("wait-window CMainDlg\n"
          "wait-text CMainDlg 1053 张三\n"
          "click CMainDlg 1107\n"
          "wait-window CSmsVerifyPage\n"
          "wait-text CSmsVerifyPage 1091 1380013\n"
          "screenshot " +
          testenv::Root() + "/sms-page.png\n" +
          "type CSmsVerifyPage 1091 13800138001\n"
          "click CSmsVerifyPage 1093\n"
          "wait-text CSmsVerifyPage 1041 与办理证书时预留的不一致\n"
          "type CSmsVerifyPage 1091 13800138000\n"
          "click CSmsVerifyPage 1093\n"
          "wait-text CSmsVerifyPage 1041 系统正在为你发送验证码\n"
          "wait-text CSmsVerifyPage 1094 \"（ 60 s ）\"\n"
          "type CSmsVerifyPage 1092 24681\n"
          "click CSmsVerifyPage 1083\n"
          "wait-text CSmsVerifyPage 1041 \"     提示：验证码应为6位！\"\n"
          "type CSmsVerifyPage 1092 135791\n"
          "click CSmsVerifyPage 1083\n"
          "wait-text CSmsVerifyPage 1041 验证码错误\n"
          "type CSmsVerifyPage 1092 246810\n"
          "click CSmsVerifyPage 1083\n"
          "wait-window CUnlockPage\n"
          "wait-text CUnlockPage 1041 验证短信通过\n"
          "type CUnlockPage 1046 246813\n"
          "type CUnlockPage 1045 246813\n"
          "click CUnlockPage 1083\n"
          "wait-text CMainDlg 1060 您的密码已重置,谢谢使用!\n"
          "click CMainDlg 1250\n"
          "type CPinCheckPage 1044 246813\n"
          "click CPinCheckPage 1083\n"
          "wait-text CPinCheckPage 1041 您输入的密码正确\n"
          "exit\n");
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  // The SMS page stood in place of the certificate area.
  std::string dump = testenv::ReadFile(testenv::Root() + "/sms-page.png.txt");
  EXPECT_NE(dump.find("window CSmsVerifyPage title= bounds=5,105,747,344 visible"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("1107 image-button hidden"), std::string::npos) << dump;
  // One SMS, to the reserved number only: the wrong number never left.
  Json::Value state = sim_.State();
  ASSERT_EQ(state["sms"].size(), 1u);
  EXPECT_EQ(state["sms"][0]["phone"].asString(), kPhone);
  EXPECT_TRUE(state["sms"][0]["used"].asBool());
  EXPECT_EQ(UnlockResults(), std::vector<std::string>{"success_phone"});
  EXPECT_EQ(LoginWithPkcs11Tool("246813"), 0)
      << testenv::ReadFile(testenv::Root() + "/pkcs11-tool.txt");
  EXPECT_NE(LoginWithPkcs11Tool("774209"), 0);
}

// The code from the customer service: "认证" refused until it is activated;
// a key whose administrator PIN is neither default fails twice, reported
// twice; with the default administrator PIN back, the reset succeeds.
TEST_F(UnlockEndToEnd, CustomerServicePath) {
  LoadRequest("L2", "unlock", Json::objectValue);
  ASSERT_EQ(softukey::Run(std::string("set-pin ") + kSerial + " --admin 55667788"), 0);
  int rc = Run(
      "wait-window CMainDlg\n"
      "wait-text CMainDlg 1053 张三\n"
      "click CMainDlg 1107\n"
      "wait-window CUnlockPage\n"
      "wait-text CUnlockPage 1043 请致电客服中心400-555-0100激活解锁码\n"
      "type CUnlockPage 1047 135790\n"
      "click CUnlockPage 1088\n"
      "wait-text CUnlockPage 1041 解锁码尚未激活\n"
      "sleep 2500\n"
      "click CUnlockPage 1088\n"
      "wait-text CUnlockPage 1041 解锁码认证通过,请输入新口令!\n"
      "type CUnlockPage 1046 112233\n"
      "type CUnlockPage 1045 112233\n"
      "click CUnlockPage 1083\n"
      "wait-text CUnlockPage 1041 密码重置失败,请联系400-555-0100\n"
      "type CUnlockPage 1046 112233\n"
      "type CUnlockPage 1045 445566\n"
      "click CUnlockPage 1083\n"
      "wait-text CUnlockPage 1041 两次输入的新密码不一致,请重新输入!\n"
      "type CUnlockPage 1046 112233\n"
      "type CUnlockPage 1045 112233\n"
      "click CUnlockPage 1083\n"
      "wait-text CUnlockPage 1041 密码重置失败,请联系400-555-0100\n"
      "sleep 2500\n"
      "type CUnlockPage 1046 112233\n"
      "type CUnlockPage 1045 112233\n"
      "click CUnlockPage 1083\n"
      "wait-text CMainDlg 1060 您的密码已重置,谢谢使用!\n"
      "exit\n",
      [&] {
        // The holder calls the customer service, which activates the code.
        ASSERT_TRUE(WaitForText(out_, "解锁码尚未激活: ok", 30000)) << testenv::ReadFile(out_);
        Activate("L2");
        // After the second failure the key's administrator PIN is set back
        // to the shipped one.
        ASSERT_TRUE(WaitForText(out_, "script 23: wait-text CUnlockPage 1041 密码重置失败", 30000))
            << testenv::ReadFile(out_);
        ASSERT_EQ(softukey::Run(std::string("set-pin ") + kSerial + " --admin 90417736"), 0);
      });
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  EXPECT_EQ(UnlockResults(),
            (std::vector<std::string>{"fail_unlocknum", "fail_unlocknum", "success_unlocknum"}));
  EXPECT_EQ(LoginWithPkcs11Tool("112233"), 0);
}

// Documents uploaded on the simulator's page (the address the assistant
// opened), then, for a second request, the code the service hands over
// (unlock mode 3).
TEST_F(UnlockEndToEnd, UploadPageAndCodeFromTheService) {
  LoadRequest("L3", "upload", Json::objectValue);
  std::string document = testenv::Root() + "/id-card.pdf";
  testenv::WriteFile(document, "%PDF-1.4 identity card\n");
  int rc =
      Run("wait-window CMainDlg\n"
          "wait-text CMainDlg 1053 张三\n"
          "click CMainDlg 1107\n"
          "wait-window CUnlockPage\n"
          "type CUnlockPage 1047 135790\n"
          "sleep 2500\n"
          "click CUnlockPage 1088\n"
          "wait-text CUnlockPage 1041 解锁码认证通过\n"
          "type CUnlockPage 1046 778899\n"
          "type CUnlockPage 1045 778899\n"
          "click CUnlockPage 1083\n"
          "wait-text CUnlockPage 1041 您的密码已重置,谢谢使用!\n"
          "sleep 2500\n"
          "click CMainDlg 1107\n"
          "wait-window CUnlockPage\n"
          "wait-text CUnlockPage 1047 135790\n"
          "click CUnlockPage 1088\n"
          "wait-text CUnlockPage 1041 解锁码认证通过\n"
          "type CUnlockPage 1046 998877\n"
          "type CUnlockPage 1045 998877\n"
          "click CUnlockPage 1083\n"
          "wait-text CUnlockPage 1041 您的密码已重置,谢谢使用!\n"
          "exit\n",
          [&] {
            // The assistant opened the upload page; the holder posts his
            // documents there with the page's form.
            std::string url = sim_.BaseUrl() + "/cams/pages/upload.html?onlyNum=L3";
            ASSERT_TRUE(WaitForText(transcript_, "open " + url, 30000))
                << testenv::ReadFile(transcript_);
            std::string action = sim_.BaseUrl() + "/cams/pages/upload";
            ASSERT_EQ(Shell("curl -sf -o /dev/null -F onlyNum=L3 -F 'files=@" + document + "' '" +
                            action + "'"),
                      0);
            // Then a second request, whose code the service has activated, and
            // the PIN locked again.
            ASSERT_TRUE(WaitForText(out_, "您的密码已重置,谢谢使用!: ok", 30000));
            Json::Value activated;
            activated["activated"] = true;
            LoadRequest("L4", "unlock", activated);
            ASSERT_EQ(softukey::Run(std::string("lock-pin ") + kSerial), 0);
          });
  ASSERT_EQ(rc, 0) << testenv::ReadFile(out_);
  EXPECT_EQ(UnlockResults(), (std::vector<std::string>{"success_unlocknum", "success_unlocknum"}));
  Json::Value state = sim_.State();
  for (const Json::Value& u : state["unlocks"])
    if (u["onlyNum"].asString() == "L3") {
      EXPECT_EQ(u["uploads"][0].asString(), "id-card.pdf");
    }
  EXPECT_EQ(LoginWithPkcs11Tool("998877"), 0);
}

}  // namespace
