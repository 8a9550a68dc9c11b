// The PIN recovery against the authority simulator and soft keys: the flow
// and its two pages on the headless backend with the virtual clock, behind a
// recording FlowHost. Each mode of the service, every refusal of the pages,
// and answers that are missing, late or carry other codes.
#include "assistant/flows/unlock/unlock_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/core/config.h"
#include "assistant/flows/unlock/sms_verify_page.h"
#include "assistant/flows/unlock/unlock_answer.h"
#include "assistant/flows/unlock/unlock_ids.h"
#include "assistant/flows/unlock/unlock_page.h"
#include "assistant/keys/key_type.h"
#include "assistant/service/service_address.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "tests/assistant/flows/simulated_service.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/recording_flow_host.h"
#include "tests/support/soft_ukey.h"

using namespace unlockids;
using namespace platform::ui;

namespace {

constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kOrange = Rgb(255, 102, 0);
constexpr const char* kPhone = "13800138000";
constexpr const char* kKeySerial = "UL0001";
constexpr const char* kCustomerServiceHint = "温馨提示：请致电客服中心400-555-0100激活解锁码。";
constexpr const char* kPhoneMissing =
    "系统未返回正常的检查手机号请求结果，可能原因：网络是否正常！";
const std::string kThousand(1000, '7');

// An answer of the XML family with `code`, `msg` and further fields.
std::string Xml(const std::string& code, const std::string& msg,
                const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><head><code>" + code +
                    "</code><msg>" + msg + "</msg></head><body>";
  for (const auto& [name, value] : fields) out += "<" + name + ">" + value + "</" + name + ">";
  return out + "</body></response>";
}

class UnlockFlowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(softukey::InstallLibraries()); }

  UnlockFlowTest()
      : runtime_(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>()),
        parent_("CMainDlg") {
    DialogTemplate t;
    t.size = {510, 322};
    parent_.Create(t);
    unlock_.CreatePage(parent_, {5, 105, 747, 344});
    sms_.CreatePage(parent_, {5, 105, 747, 344});
  }
  ~UnlockFlowTest() override { SelectKeyType(0, 0); }

  void SetUp() override {
    ASSERT_TRUE(sim_.Running());
    flowtest::UseSimulatedService(sim_.BaseUrl());
    KeyState& key = host_.keyState;
    key.certCount = 2;
    key.serialNumber = "0A1B2C";
    key.keyTypeTag = "ht";
    key.deviceSerial = kKeySerial;
    key.notAfter = "2027-3-9 08:00:00";
  }

  // The holder of the key and its unlock request L1 in `mode` (none when
  // empty), with more members of the request from `extra`.
  void LoadRequest(const std::string& mode, Json::Value extra = Json::objectValue,
                   const std::string& onlyNum = "L1") {
    Json::Value scenario;
    Json::Value holder;
    holder["id"] = "company";
    holder["subject"] = "C=CN,O=奥瓦测试公司,CN=奥瓦测试公司";
    holder["ukeySn"] = kKeySerial;
    holder["ukeyType"] = "ht";
    holder["signCertSn"] = "0A1B2C";
    holder["certNotAfter"] = "2027-03-09";
    holder["phone"] = kPhone;
    scenario["holders"].append(holder);
    if (mode.empty()) {
      ASSERT_TRUE(sim_.LoadScenario(scenario));
      return;
    }
    Json::Value unlock = extra;
    unlock["onlyNum"] = onlyNum;
    unlock["holder"] = "company";
    unlock["mode"] = mode;
    unlock["unlockNum"] = "135790";
    scenario["unlocks"].append(unlock);
    ASSERT_TRUE(sim_.LoadScenario(scenario));
  }
  // A locked soft key of type 2603 as the plugged key.
  void PlugLockedKey(const std::string& extra = "") {
    softukey::Run(std::string("remove ") + kKeySerial);
    ASSERT_TRUE(softukey::CreateKey(2603, kKeySerial, extra));
    ASSERT_EQ(softukey::Run(std::string("lock-pin ") + kKeySerial), 0);
    SelectKeyType(2603, 1);
  }
  // A scripted answer for one call of `path` (under /cams).
  void Script(const std::string& path, const std::string& body, int delayMs = 0,
              const std::string& drop = "none") {
    Json::Value a;
    a["path"] = "/cams" + path;
    a["status"] = 200;
    a["body"] = body;
    a["times"] = 1;
    a["delayMs"] = delayMs;
    a["drop"] = drop;
    ASSERT_TRUE(sim_.Script(a));
  }

  bool Click(Window& page, int id) {
    bool clicked = ScriptedUser::Click(page, id);
    runtime_.Loop().DispatchPending();
    return clicked;
  }
  void Type(Window& page, int id, const std::string& text) {
    ScriptedUser::Type(page, id, text);
    runtime_.Loop().DispatchPending();
  }
  // Requests of the client to a path ending in `path`.
  int Requests(const std::string& path) {
    int n = 0;
    for (const Json::Value& r : sim_.Requests())
      if (r["path"].asString().ends_with(path)) ++n;
    return n;
  }
  // The form fields of the last request to `path`.
  std::vector<std::pair<std::string, std::string>> LastFields(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Json::Value& r : sim_.Requests())
      if (r["path"].asString().ends_with(path)) {
        out.clear();
        for (const Json::Value& pair : r["fields"])
          out.emplace_back(pair[0].asString(), pair[1].asString());
      }
    return out;
  }
  // The unlock results the simulator recorded, in order.
  std::vector<std::string> UnlockResults() {
    std::vector<std::string> out;
    Json::Value state = sim_.State();
    for (const Json::Value& r : state["installResults"])
      if (r["path"].asString().ends_with("unlockResult.xml")) out.push_back(r["result"].asString());
    return out;
  }
  std::string SentSmsCode() {
    Json::Value sms = sim_.State()["sms"];
    return sms.empty() ? "" : sms[sms.size() - 1]["code"].asString();
  }
  // The user's PIN state as the key tool reads it from the key itself.
  std::string KeyPinState() {
    std::string out;
    softukey::Run(std::string("show ") + kKeySerial, &out);
    size_t at = out.find("user PIN");
    return at == std::string::npos ? "" : out.substr(at, out.find(',', at) - at);
  }
  void TypeNewPin(const std::string& pin, const std::string& confirm) {
    Type(unlock_, kNewPinEdit, pin);
    Type(unlock_, kConfirmEdit, confirm);
  }
  // From the SMS page, with the reserved number, to the unlock page.
  void PassSmsCheck() {
    flow_.StartUnlock();
    Type(sms_, kPhoneEdit, kPhone);
    // Straight to the handler: an earlier round's countdown may still hold
    // the button back.
    sms_.SendSmsCode();
    Type(sms_, kSmsCodeEdit, SentSmsCode());
    ASSERT_TRUE(Click(sms_, kOk));
    ASSERT_EQ(unlock_.ModeText(), "phone");
  }
  // From the customer-service unlock page through "认证" with an activated code.
  void PassCodeCheck() {
    flow_.StartUnlock();
    ASSERT_TRUE(sim_.PostAdmin("activate",
                               [] {
                                 Json::Value v;
                                 v["onlyNum"] = "L1";
                                 return v;
                               }())
                    .status == 200);
    Type(unlock_, kCodeEdit, "135790");
    ASSERT_TRUE(Click(unlock_, kCheckCode));
    ASSERT_EQ(unlock_.ModeText(), "unlocknum");
  }

  Runtime runtime_;
  RecordingFlowHost host_;
  Window parent_;
  UnlockState state_;
  CUnlockPage unlock_{host_, state_};
  CSmsVerifyPage sms_{host_, state_, unlock_};
  CUnlockFlow flow_{host_, state_, unlock_, sms_};
  simtest::AuthoritySim sim_{{"--app", "k:s"}};
};

TEST(UnlockCertNotAfterTest, PadsMonthAndDayAndDropsSeparators) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2027-03-09 08:00:00", "20270309080000"},
      {"2027-3-9 08:00:00", "20270309080000"},
      {"2027-12-31", "20271231"},
      {"2027-1-5", "20270105"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnlockCertNotAfter(c.in), c.out) << c.in;
}

TEST(UnlockAnswerTest, CodesAndCharacters) {
  EXPECT_EQ(AnswerCodeResult("4007"), 4007);
  for (const char* code : {"", "0", "abc", "12x", "99999999999999"})
    EXPECT_EQ(AnswerCodeResult(code), -8001) << code;
  EXPECT_EQ(FirstCharacters("13800138000", 7), "1380013");
  EXPECT_EQ(FirstCharacters("138", 7), "138");
  EXPECT_EQ(FirstCharacters("一二三四五六七八", 7), "一二三四五六七");
  EXPECT_EQ(FormatTwo("A：%s B：%s", "%s", "x"), "A：%s B：x");
}

// Which page certUnlockApply leads to, for each answer type.
TEST_F(UnlockFlowTest, TheServiceChoosesThePage) {
  LoadRequest("phone");
  flow_.StartUnlock();
  EXPECT_EQ(host_.calls.front(), "progress 正在连接服务器,请稍候......");
  EXPECT_FALSE(host_.progressShown);
  EXPECT_EQ(host_.shownFlowPages, std::vector<std::string>{"CSmsVerifyPage"});
  EXPECT_EQ(sms_.ItemText(kPhoneEdit), "1380013");
  EXPECT_EQ(sms_.FocusItem(), kPhoneEdit);
  EXPECT_EQ(state_.onlyNum, "L1");
  auto fields = LastFields("certUnlockApply.xml");
  ASSERT_EQ(fields.size(), 8u);
  fields.resize(4);
  EXPECT_EQ(fields,
            (std::vector<std::pair<std::string, std::string>>{{"signCertSn", "0A1B2C"},
                                                              {"ukeyType", "ht"},
                                                              {"ukeySn", kKeySerial},
                                                              {"certNotAfter", "20270309080000"}}));

  // Not yet activated: the holder calls the customer service for the code.
  LoadRequest("unlock");
  flow_.StartUnlock();
  EXPECT_EQ(host_.shownFlowPages.back(), "CUnlockPage");
  EXPECT_EQ(unlock_.ItemText(kTip), kCustomerServiceHint);
  EXPECT_EQ(unlock_.ItemText(kCodeEdit), "");
  EXPECT_EQ(unlock_.ItemText(kCodeCaption), "解锁码：");
  EXPECT_EQ(unlock_.ItemText(kCodeHint), "（6位数字的解锁码）");
  EXPECT_TRUE(unlock_.IsItemVisible(kCheckCode));
  EXPECT_TRUE(unlock_.IsItemEnabled(kCodeEdit));
  for (int id : {kNewPinEdit, kConfirmEdit, kOk}) EXPECT_FALSE(unlock_.IsItemEnabled(id)) << id;
  EXPECT_EQ(unlock_.FocusItem(), kCodeEdit);
  EXPECT_EQ(state_.unlockMode, 0);

  // Activated: mode 3 with the service's code in the edit.
  Json::Value activated;
  activated["activated"] = true;
  LoadRequest("unlock", activated);
  flow_.StartUnlock();
  EXPECT_EQ(state_.unlockMode, kModeCodeFromService);
  EXPECT_EQ(unlock_.ItemText(kCodeEdit), "135790");
  EXPECT_EQ(host_.shownFlowPages.back(), "CUnlockPage");

  // Documents to upload: the simulator's upload page, then the unlock page.
  LoadRequest("upload");
  flow_.StartUnlock();
  ASSERT_EQ(host_.openedUrls.size(), 1u);
  EXPECT_EQ(host_.openedUrls[0], sim_.BaseUrl() + "/cams/pages/upload.html?onlyNum=L1");
  EXPECT_EQ(host_.shownFlowPages.back(), "CUnlockPage");
  EXPECT_EQ(unlock_.ItemText(kTip), kCustomerServiceHint);
  EXPECT_EQ(state_.unlockMode, 0);
  EXPECT_TRUE(host_.tips.empty());
}

TEST_F(UnlockFlowTest, StartRefusalsAndSilentStops) {
  struct Case {
    const char* name;
    std::string answer;  // scripted; "" the simulator's own (no request)
    std::string drop;
    const char* tip;  // red; "" none
  } cases[] = {
      {"no request", "", "none",
       "找回密码失败，错误代码：4012，失败原因：未找到找回密码申请，请先提交申请。"},
      // The pattern's own full stop follows the text's exclamation mark.
      {"dropped", "x", "before_answer",
       "找回密码失败，错误代码：-"
       "8001，失败原因：系统未返回正常的证书延期请求结果，可能原因：网络是否"
       "正常！。"},
      {"not XML", "code 200", "none",
       "找回密码失败，错误代码：-"
       "8001，失败原因：系统未返回正常的证书延期请求结果，可能原因：网络是否"
       "正常！。"},
      {"no code", Xml("", "维护中"), "none", "找回密码失败，错误代码：-8001，失败原因：维护中。"},
      {"other code", Xml("500", "内部错误"), "none",
       "找回密码失败，错误代码：500，失败原因：内部错误。"},
      {"unlock, status 1", Xml("200", "ok", {{"type", "unlock"}, {"status", "1"}}), "none", ""},
      {"phone, status 1", Xml("200", "ok", {{"type", "phone"}, {"status", "1"}}), "none", ""},
  };
  LoadRequest("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = RecordingFlowHost();
    SetUp();
    if (!c.answer.empty()) Script("/unlockApi/certUnlockApply.xml", c.answer, 0, c.drop);
    flow_.StartUnlock();
    EXPECT_FALSE(host_.progressShown);
    if (*c.tip) {
      ASSERT_EQ(host_.tips.size(), 1u);
      EXPECT_EQ(host_.LastTip().text, c.tip);
      EXPECT_EQ(host_.LastTip().colour, "red");
    } else {
      EXPECT_TRUE(host_.tips.empty());
    }
    EXPECT_TRUE(host_.shownFlowPages.empty());
  }
  // A key without a certificate asks nobody.
  host_ = RecordingFlowHost();
  int before = Requests("certUnlockApply.xml");
  flow_.StartUnlock();
  EXPECT_EQ(host_.LastTip().text, "您的UKey中不存在数字证书，请联系我公司客服400-555-0100");
  EXPECT_EQ(Requests("certUnlockApply.xml"), before);
}

// The upload page's address is opened only when it is a web page; the
// unlock page for a code from the customer service follows either way.
TEST_F(UnlockFlowTest, AnUploadAddressThatIsNoWebPageIsNotOpened) {
  LoadRequest("");
  for (const char* url : {"file:///tmp/run.desktop", "run.sh", "http://127.0.0.1/up.html"}) {
    SCOPED_TRACE(url);
    host_ = RecordingFlowHost();
    SetUp();
    Script("/unlockApi/certUnlockApply.xml",
           Xml("200", "请上传", {{"type", "upload"}, {"status", "0"}, {"url", url}}));
    flow_.StartUnlock();
    bool web = std::string(url).starts_with("http");
    EXPECT_EQ(host_.openedUrls, web ? std::vector<std::string>{url} : std::vector<std::string>{});
    EXPECT_EQ(host_.shownFlowPages, std::vector<std::string>{"CUnlockPage"});
    EXPECT_EQ(unlock_.ItemText(kTip), kCustomerServiceHint);
  }
}

// The whole SMS way: number, code, new PIN; the key takes the new PIN and
// the service recorded the success.
TEST_F(UnlockFlowTest, SmsPathResetsTheLockedPin) {
  LoadRequest("phone");
  PlugLockedKey();
  ASSERT_NE(KeyPinState().find("0/10"), std::string::npos) << KeyPinState();
  flow_.StartUnlock();
  ASSERT_EQ(host_.shownFlowPages.back(), "CSmsVerifyPage");

  // Refused before any call: a short number, a long one, one differing in
  // its last digit.
  struct Refusal {
    std::string phone;
    const char* message;
  } refusals[] = {
      {"1380013", "提示：您输入的手机号不为11位！"},
      {kThousand, "提示：您输入的手机号不为11位！"},
      {"13800138001",
       "提示：您输入的手机号与办理证书时预留的不一致！若您单位已更换经办人，请至窗口变更。"},
  };
  for (const Refusal& r : refusals) {
    Type(sms_, kPhoneEdit, r.phone);
    ASSERT_TRUE(Click(sms_, kSendSms));
    EXPECT_EQ(sms_.ItemText(kMessage), r.message);
    EXPECT_EQ(sms_.Item(kMessage)->textColour, kRed);
  }
  EXPECT_EQ(Requests("checkPhone.xml"), 0);
  EXPECT_TRUE(sms_.IsItemVisible(kChangePhone));

  Type(sms_, kPhoneEdit, kPhone);
  ASSERT_TRUE(Click(sms_, kSendSms));
  EXPECT_EQ(sms_.ItemText(kMessage), "提示：请您稍等，系统正在为你发送验证码！");
  EXPECT_EQ(sms_.Item(kMessage)->textColour, kOrange);
  EXPECT_FALSE(sms_.IsItemEnabled(kSendSms));
  EXPECT_TRUE(sms_.IsItemVisible(kCountdown));
  EXPECT_EQ(sms_.ItemText(kCountdown), "（ 60 s ）");
  EXPECT_EQ(sms_.TimerPeriod(kTimerCountdown), 1000);
  std::string code = SentSmsCode();
  ASSERT_EQ(code.size(), 6u);

  // The SMS code: 5 digits, 1000 characters, a wrong one that keeps the page.
  for (const std::string& wrong : {std::string("12345"), kThousand}) {
    Type(sms_, kSmsCodeEdit, wrong);
    ASSERT_TRUE(Click(sms_, kOk));
    EXPECT_EQ(sms_.ItemText(kMessage), "     提示：验证码应为6位！");
  }
  EXPECT_EQ(Requests("verify.xml"), 0);
  Type(sms_, kSmsCodeEdit, code == "000000" ? "111111" : "000000");
  ASSERT_TRUE(Click(sms_, kOk));
  EXPECT_EQ(sms_.ItemText(kMessage), "验证码错误");
  EXPECT_EQ(sms_.Item(kMessage)->textColour, kRed);
  EXPECT_EQ(host_.shownFlowPages.size(), 1u);
  EXPECT_FALSE(state_.smsPassed);

  Type(sms_, kSmsCodeEdit, code);
  ASSERT_TRUE(Click(sms_, kOk));
  EXPECT_TRUE(state_.smsPassed);
  EXPECT_EQ(host_.shownFlowPages.back(), "CUnlockPage");
  EXPECT_EQ(unlock_.ModeText(), "phone");
  EXPECT_EQ(unlock_.ItemText(kCodeEdit), "您已完成认证,无需输入解锁码");
  EXPECT_FALSE(unlock_.IsItemEnabled(kCodeEdit));
  EXPECT_FALSE(unlock_.IsItemEnabled(kCheckCode));
  EXPECT_EQ(unlock_.ItemText(kMessage), "提示：验证短信通过，请直接重置用户口令。");
  for (int id : {kNewPinEdit, kConfirmEdit, kOk}) EXPECT_TRUE(unlock_.IsItemEnabled(id)) << id;

  // Exactly six characters are enough.
  TypeNewPin("246813", "246813");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(unlock_.ItemText(kMessage), "您的密码已重置,谢谢使用!");
  EXPECT_EQ(unlock_.Item(kMessage)->textColour, kOrange);
  for (int id : {kCodeEdit, kNewPinEdit, kConfirmEdit}) {
    EXPECT_EQ(unlock_.ItemText(id), "") << id;
    EXPECT_FALSE(unlock_.IsItemEnabled(id)) << id;
  }
  EXPECT_FALSE(unlock_.IsItemEnabled(kOk));
  EXPECT_EQ(host_.shownPages, std::vector<int>{101});
  EXPECT_EQ(host_.LastTip().text, "您的密码已重置,谢谢使用!");
  EXPECT_EQ(UnlockResults(), std::vector<std::string>{"success_phone"});
  // The reason went as Base64 of "success".
  auto fields = LastFields("unlockResult.xml");
  ASSERT_GE(fields.size(), 3u);
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"reason", "c3VjY2Vzcw=="}));
  EXPECT_EQ(KeyPinState(), "user PIN 10/10 retries");
  EXPECT_TRUE(host_.boxes.empty());
}

// The holder asks for a code, leaves the SMS page and starts the recovery
// again while the countdown runs: the code he received still passes.
TEST_F(UnlockFlowTest, ACodeSentBeforeLeavingThePageStillPasses) {
  LoadRequest("phone");
  PlugLockedKey();
  flow_.StartUnlock();
  Type(sms_, kPhoneEdit, kPhone);
  ASSERT_TRUE(Click(sms_, kSendSms));
  std::string code = SentSmsCode();
  ASSERT_EQ(code.size(), 6u);
  ASSERT_TRUE(Click(sms_, kCancel));
  flow_.StartUnlock();
  EXPECT_FALSE(sms_.IsItemEnabled(kSendSms));
  Type(sms_, kSmsCodeEdit, code);
  ASSERT_TRUE(Click(sms_, kOk));
  EXPECT_TRUE(state_.smsPassed) << sms_.ItemText(kMessage);
  EXPECT_EQ(unlock_.ModeText(), "phone");
}

TEST_F(UnlockFlowTest, CountdownRunsOnceAndIsNotSetBack) {
  LoadRequest("phone");
  flow_.StartUnlock();
  Type(sms_, kPhoneEdit, kPhone);
  ASSERT_TRUE(Click(sms_, kSendSms));
  runtime_.Loop().AdvanceBy(15000);
  EXPECT_EQ(sms_.ItemText(kCountdown), "（ 45 s ）");
  // A second request while it runs (the button is disabled; the handler is
  // reached all the same) sends an SMS but leaves the countdown where it is.
  sms_.SendSmsCode();
  EXPECT_EQ(sms_.ItemText(kCountdown), "（ 45 s ）");
  EXPECT_EQ(Requests("checkPhone.xml"), 2);
  // The page closed during the countdown: the countdown goes on, and the
  // page opened again still holds the button back.
  ASSERT_TRUE(Click(sms_, kCancel));
  EXPECT_EQ(host_.shownPages, std::vector<int>{101});
  runtime_.Loop().AdvanceBy(20000);
  flow_.StartUnlock();
  EXPECT_EQ(sms_.ItemText(kCountdown), "（ 25 s ）");
  EXPECT_FALSE(sms_.IsItemEnabled(kSendSms));
  EXPECT_EQ(sms_.ItemText(kSmsCodeEdit), "");
  runtime_.Loop().AdvanceBy(25000);
  EXPECT_FALSE(sms_.IsItemVisible(kCountdown));
  EXPECT_TRUE(sms_.IsItemEnabled(kSendSms));
  EXPECT_EQ(sms_.TimerPeriod(kTimerCountdown), -1);
  // After it ran out, a new request counts from 60 again.
  Type(sms_, kPhoneEdit, kPhone);
  ASSERT_TRUE(Click(sms_, kSendSms));
  EXPECT_EQ(sms_.ItemText(kCountdown), "（ 60 s ）");
  EXPECT_FALSE(sms_.IsItemEnabled(kSendSms));
}

TEST_F(UnlockFlowTest, SmsAnswersThatAreMissingOrRefuse) {
  LoadRequest("phone");
  flow_.StartUnlock();
  Type(sms_, kPhoneEdit, kPhone);
  struct Case {
    const char* name;
    std::string answer;
    std::string drop;
    int delayMs;
    const char* message;  // the page's red line
    const char* tip;      // the status line, "" none
  } cases[] = {
      {"dropped", "x", "before_answer", 0, kPhoneMissing, ""},
      {"not XML", "<html>busy</html>", "none", 0, kPhoneMissing, ""},
      {"other code", Xml("4007", "号码不符"), "none", 0, "号码不符",
       "CheckPhone：4007\n返回错误消息：号码不符\n"},
      {"garbled code", Xml("abc", "乱码"), "none", 0, "乱码",
       "CheckPhone：abc\n返回错误消息：乱码\n"},
      {"no code", Xml("", "无代码"), "none", 0, "无代码", "CheckPhone：\n返回错误消息：无代码\n"},
      {"unlock", Xml("200", "请用解锁码", {{"type", "unlock"}}), "none", 0, "请用解锁码", ""},
      {"pay", Xml("200", "请先缴费", {{"type", "pay"}}), "none", 0, "请先缴费", ""},
      {"phone", Xml("200", "换号", {{"type", "phone"}}), "none", 0, "换号", ""},
      {"other type", Xml("200", "未知", {{"type", "x"}}), "none", 0, "未知", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.tips.clear();
    Script("/unlockApi/checkPhone.xml", c.answer, c.delayMs, c.drop);
    ASSERT_TRUE(Click(sms_, kSendSms));
    EXPECT_EQ(sms_.ItemText(kMessage), c.message);
    EXPECT_EQ(sms_.Item(kMessage)->textColour, kRed);
    EXPECT_TRUE(sms_.IsItemEnabled(kSendSms));
    EXPECT_FALSE(sms_.IsItemVisible(kCountdown));
    if (*c.tip) {
      ASSERT_EQ(host_.tips.size(), 1u);
      EXPECT_EQ(host_.LastTip().text, c.tip);
      EXPECT_EQ(host_.LastTip().colour, "red");
    } else {
      EXPECT_TRUE(host_.tips.empty());
    }
  }
  // A late answer is still an answer.
  Script("/unlockApi/checkPhone.xml", Xml("200", "ok", {{"type", "verify"}, {"SmsUniqued", "S7"}}),
         1500);
  ASSERT_TRUE(Click(sms_, kSendSms));
  EXPECT_EQ(sms_.ItemText(kMessage), "提示：请您稍等，系统正在为你发送验证码！");
  EXPECT_EQ(state_.SmsUniqued, "S7");

  // verify: missing (status line and page), another code keeps the page.
  Type(sms_, kSmsCodeEdit, "123456");
  Script("/unlockApi/verify.xml", "x", 0, "before_answer");
  ASSERT_TRUE(Click(sms_, kOk));
  EXPECT_EQ(sms_.ItemText(kMessage), kPhoneMissing);
  EXPECT_EQ(host_.LastTip().text, kPhoneMissing);
  // An answer without a code, after checkPhone's "200", is no success.
  Script("/unlockApi/verify.xml", "<?xml version=\"1.0\"?><r><h><msg>坏</msg></h></r>");
  ASSERT_TRUE(Click(sms_, kOk));
  EXPECT_EQ(sms_.ItemText(kMessage), "坏");
  EXPECT_FALSE(state_.smsPassed);
  EXPECT_EQ(host_.shownFlowPages, std::vector<std::string>{"CSmsVerifyPage"});
}

TEST_F(UnlockFlowTest, ChangePhoneLeadsToUploadOrUnlockCode) {
  Json::Value upload;
  upload["forgetPhone"] = "upload";
  LoadRequest("phone", upload);
  flow_.StartUnlock();
  Type(sms_, kPhoneEdit, "13900139000");
  ASSERT_TRUE(Click(sms_, kSendSms));
  ASSERT_TRUE(Click(sms_, kChangePhone));
  ASSERT_EQ(host_.openedUrls.size(), 1u);
  EXPECT_EQ(host_.openedUrls[0], sim_.BaseUrl() + "/cams/pages/upload.html?onlyNum=L1");
  EXPECT_EQ(sms_.ItemText(kMessage), "请上传变更手机号的申请材料");
  EXPECT_EQ(host_.shownFlowPages.size(), 1u);

  Json::Value unlock;
  unlock["forgetPhone"] = "unlock";
  unlock["activated"] = true;
  LoadRequest("phone", unlock);
  flow_.StartUnlock();
  ASSERT_TRUE(Click(sms_, kChangePhone));
  EXPECT_EQ(host_.shownFlowPages.back(), "CUnlockPage");
  EXPECT_EQ(unlock_.ItemText(kCodeEdit), "135790");
  EXPECT_EQ(unlock_.ItemText(kTip), kCustomerServiceHint);
  EXPECT_TRUE(unlock_.IsItemEnabled(kCheckCode));
  EXPECT_FALSE(unlock_.IsItemEnabled(kNewPinEdit));

  // A refusal and a missing answer stay on the SMS page.
  Script("/unlockApi/forgetPhone.xml", Xml("4012", "申请不存在"));
  ASSERT_TRUE(Click(sms_, kChangePhone));
  EXPECT_EQ(sms_.ItemText(kMessage), "申请不存在");
  Script("/unlockApi/forgetPhone.xml", "x", 0, "before_answer");
  ASSERT_TRUE(Click(sms_, kChangePhone));
  EXPECT_EQ(sms_.ItemText(kMessage), kPhoneMissing);
}

// "认证" admits only on the service's "unlock" with status "0".
TEST_F(UnlockFlowTest, CheckUnlockCodeAdmitsOnlyAnActivatedCode) {
  LoadRequest("unlock");
  PlugLockedKey();
  flow_.StartUnlock();
  // The code itself: nothing goes out without one of 6 to 10 characters.
  for (const std::string& code : {std::string(""), std::string("12345"), kThousand}) {
    Type(unlock_, kCodeEdit, code);
    ASSERT_TRUE(Click(unlock_, kCheckCode));
    EXPECT_EQ(unlock_.ItemText(kMessage), code.empty() ? "请输入解锁码!" : "解锁码长度应为6-10位!");
  }
  EXPECT_EQ(Requests("unlockInfoCheck.xml"), 0);

  Type(unlock_, kCodeEdit, "135790");
  struct Case {
    const char* name;
    std::string answer;
    std::string drop;
    const char* message;
    const char* tip;
    const char* box;
  } cases[] = {
      {"not yet activated", "", "none", "解锁码尚未激活", "", ""},
      {"dropped", "x", "before_answer", "系统未返回正常的解锁码激活信息，可能原因：网络是否正常！",
       "系统未返回正常的解锁码激活信息，可能原因：网络是否正常！", ""},
      {"other code", Xml("500", "服务忙"), "none", "服务忙", "",
       "CheckUnlockInfo：500\n返回错误消息：服务忙\n"},
      {"pay", Xml("200", "请先缴费", {{"type", "pay"}, {"status", "0"}}), "none", "请先缴费", "",
       ""},
      {"other", Xml("200", "", {{"type", "x"}, {"status", "0"}}), "none", kCustomerServiceHint, "",
       ""},
      {"unlock without status", Xml("200", "等待", {{"type", "unlock"}}), "none", "等待", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.tips.clear();
    host_.boxes.clear();
    if (!c.answer.empty()) Script("/unlockApi/unlockInfoCheck.xml", c.answer, 0, c.drop);
    ASSERT_TRUE(Click(unlock_, kCheckCode));
    EXPECT_EQ(unlock_.ItemText(kMessage), c.message);
    EXPECT_EQ(unlock_.Item(kMessage)->textColour, kRed);
    EXPECT_EQ(unlock_.ModeText(), "");
    for (int id : {kNewPinEdit, kConfirmEdit, kOk}) EXPECT_FALSE(unlock_.IsItemEnabled(id)) << id;
    EXPECT_EQ(host_.tips.empty() ? "" : host_.LastTip().text, std::string(c.tip));
    EXPECT_EQ(host_.boxes.empty() ? "" : host_.boxes.back().text, std::string(c.box));
  }
  // Nobody reaches the key while refused.
  unlock_.ResetPin();
  EXPECT_TRUE(UnlockResults().empty());
  EXPECT_NE(KeyPinState().find("0/10"), std::string::npos);

  // The customer service activates the code; "认证" passes.
  ASSERT_EQ(sim_.PostAdmin("activate",
                           [] {
                             Json::Value v;
                             v["onlyNum"] = "L1";
                             return v;
                           }())
                .status,
            200);
  ASSERT_TRUE(Click(unlock_, kCheckCode));
  EXPECT_EQ(unlock_.ItemText(kMessage), "解锁码认证通过,请输入新口令!");
  EXPECT_EQ(unlock_.Item(kMessage)->textColour, kOrange);
  EXPECT_EQ(unlock_.ModeText(), "unlocknum");
  for (int id : {kNewPinEdit, kConfirmEdit, kOk, kCancel})
    EXPECT_TRUE(unlock_.IsItemEnabled(id)) << id;
  // A later "认证" that is refused takes the admission back.
  Script("/unlockApi/unlockInfoCheck.xml",
         Xml("200", "已撤销", {{"type", "unlock"}, {"status", "1"}}));
  ASSERT_TRUE(Click(unlock_, kCheckCode));
  EXPECT_EQ(unlock_.ModeText(), "");
  EXPECT_FALSE(unlock_.IsItemEnabled(kOk));
  unlock_.ResetPin();
  EXPECT_TRUE(UnlockResults().empty());
  ASSERT_TRUE(Click(unlock_, kCheckCode));
  TypeNewPin("abc12345", "abc12345");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(UnlockResults(), std::vector<std::string>{"success_unlocknum"});
  EXPECT_EQ(KeyPinState(), "user PIN 10/10 retries");
}

TEST_F(UnlockFlowTest, CodeFromTheServiceAndTheUploadPage) {
  Json::Value activated;
  activated["activated"] = true;
  LoadRequest("unlock", activated);
  PlugLockedKey();
  flow_.StartUnlock();
  ASSERT_EQ(state_.unlockMode, kModeCodeFromService);
  ASSERT_TRUE(Click(unlock_, kCheckCode));
  // In mode 3 the code must still be there when the PIN is reset.
  Type(unlock_, kCodeEdit, "");
  TypeNewPin("112233", "112233");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(unlock_.ItemText(kMessage), "请输入解锁码!");
  Type(unlock_, kCodeEdit, "13579");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(unlock_.ItemText(kMessage), "解锁码长度应为6-10位!");
  Type(unlock_, kCodeEdit, "135790");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(unlock_.ItemText(kMessage), "您的密码已重置,谢谢使用!");
  EXPECT_EQ(UnlockResults(), std::vector<std::string>{"success_unlocknum"});

  // Upload (a new request: the holder's first one succeeded): the page opened
  // is the simulator's; once the documents are there (posted as the page's
  // form does) "认证" passes.
  LoadRequest("upload", Json::objectValue, "L2");
  flow_.StartUnlock();
  ASSERT_FALSE(host_.openedUrls.empty());
  std::string url = host_.openedUrls.back();
  EXPECT_EQ(url, sim_.BaseUrl() + "/cams/pages/upload.html?onlyNum=L2");
  Type(unlock_, kCodeEdit, "135790");
  ASSERT_TRUE(Click(unlock_, kCheckCode));
  EXPECT_EQ(unlock_.ItemText(kMessage), "请上传申请材料");
  EXPECT_EQ(host_.openedUrls.size(), 2u);
  const std::string boundary = "----orvaunlock";
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"onlyNum\"\r\n\r\nL2\r\n--" +
                     boundary +
                     "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"id.pdf\"\r\n"
                     "Content-Type: application/pdf\r\n\r\n%PDF-1.4\r\n--" +
                     boundary + "--\r\n";
  simtest::Reply posted = simtest::Exchange(
      sim_.Port(),
      "POST /cams/pages/upload HTTP/1.0\r\nContent-Type: multipart/form-data; "
      "boundary=" +
          boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_EQ(posted.status, 200) << posted.body;
  ASSERT_TRUE(Click(unlock_, kCheckCode));
  EXPECT_EQ(unlock_.ModeText(), "unlocknum");
}

// The service admitted the holder of the key the recovery began with. When
// that key is pulled and another locked key put in its place before "确定",
// the other key keeps its PIN and no result is reported; with the first key
// back the reset goes on.
TEST_F(UnlockFlowTest, AKeyPutInPlaceOfTheAdmittedOneIsNotReset) {
  LoadRequest("phone");
  PlugLockedKey();
  PassSmsCheck();
  const std::string other = "UL0002";
  softukey::Run("remove " + other);
  ASSERT_EQ(softukey::Run(std::string("pull ") + kKeySerial), 0);
  ASSERT_TRUE(softukey::CreateKey(2603, other));
  ASSERT_EQ(softukey::Run("lock-pin " + other), 0);
  host_.keyState.deviceSerial = other;

  TypeNewPin("246813", "246813");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(unlock_.ItemText(kMessage), "请插入正确的UKey!");
  std::string shown;
  softukey::Run("show " + other, &shown);
  EXPECT_NE(shown.find("user PIN 0/10"), std::string::npos) << shown;
  EXPECT_TRUE(UnlockResults().empty());

  ASSERT_EQ(softukey::Run("pull " + other), 0);
  ASSERT_EQ(softukey::Run(std::string("plug ") + kKeySerial), 0);
  host_.keyState.deviceSerial = kKeySerial;
  TypeNewPin("246813", "246813");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(unlock_.ItemText(kMessage), "您的密码已重置,谢谢使用!");
  EXPECT_EQ(KeyPinState(), "user PIN 10/10 retries");
  EXPECT_EQ(UnlockResults(), std::vector<std::string>{"success_phone"});
  softukey::Run("remove " + other);
}

TEST_F(UnlockFlowTest, ResetRefusals) {
  LoadRequest("unlock");
  PlugLockedKey();
  PassCodeCheck();
  struct Case {
    std::string pin, confirm;
    const char* message;
  } cases[] = {
      {"", "", "请输入新密码!"},
      {"12345", "12345", "新密码长度应为6-10位!"},
      {"12345678901", "12345678901", "新密码长度应为6-10位!"},
      {kThousand, kThousand, "新密码长度应为6-10位!"},
      // Characters are counted, not bytes: three characters of three bytes
      // each are too few.
      {"一二三", "一二三", "新密码长度应为6-10位!"},
      {"123456", "123457", "两次输入的新密码不一致,请重新输入!"},
  };
  for (const Case& c : cases) {
    TypeNewPin(c.pin, c.confirm);
    ASSERT_TRUE(Click(unlock_, kOk));
    EXPECT_EQ(unlock_.ItemText(kMessage), c.message);
    EXPECT_EQ(unlock_.Item(kMessage)->textColour, kRed);
    EXPECT_EQ(unlock_.FocusItem(), kNewPinEdit);
  }
  // The mismatch empties both edits.
  EXPECT_EQ(unlock_.ItemText(kNewPinEdit), "");
  EXPECT_EQ(unlock_.ItemText(kConfirmEdit), "");

  // Keys the page cannot reset: a 2604 key, no key type at all.
  for (int type : {2604, 0}) {
    SelectKeyType(type, type ? 1 : 0);
    TypeNewPin("123456", "123456");
    ASSERT_TRUE(Click(unlock_, kOk));
    EXPECT_EQ(unlock_.ItemText(kMessage), "请插入正确的UKey!") << type;
  }
  EXPECT_TRUE(UnlockResults().empty());
  EXPECT_NE(KeyPinState().find("0/10"), std::string::npos);
}

TEST_F(UnlockFlowTest, AFailedResetIsReportedEachTime) {
  LoadRequest("unlock");
  // Neither of the two default administrator PINs opens this key.
  PlugLockedKey();
  ASSERT_EQ(softukey::Run(std::string("set-pin ") + kKeySerial + " --admin 55667788"), 0);
  PassCodeCheck();
  for (int attempt = 0; attempt < 2; ++attempt) {
    TypeNewPin("123456", "123456");
    ASSERT_TRUE(Click(unlock_, kOk));
    EXPECT_EQ(unlock_.ItemText(kMessage), "密码重置失败,请联系400-555-0100");
    EXPECT_EQ(unlock_.Item(kMessage)->textColour, kRed);
    EXPECT_TRUE(unlock_.IsItemEnabled(kOk));
  }
  EXPECT_EQ(UnlockResults(), (std::vector<std::string>{"fail_unlocknum", "fail_unlocknum"}));
  EXPECT_EQ(LastFields("unlockResult.xml")[2].second, "ZmFpbA==");  // Base64 of "fail"
  EXPECT_NE(KeyPinState().find("0/10"), std::string::npos);
  EXPECT_TRUE(host_.shownPages.empty());

  // The key pulled before the reset: the same failure, reported.
  ASSERT_EQ(softukey::Run(std::string("set-pin ") + kKeySerial + " --admin 774209"), 0);
  ASSERT_EQ(softukey::Run(std::string("pull ") + kKeySerial), 0);
  TypeNewPin("123456", "123456");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(unlock_.ItemText(kMessage), "密码重置失败,请联系400-555-0100");
  EXPECT_EQ(UnlockResults().size(), 3u);

  // Plugged again, the second default administrator PIN opens it.
  ASSERT_EQ(softukey::Run(std::string("plug ") + kKeySerial), 0);
  TypeNewPin("654321", "654321");
  ASSERT_TRUE(Click(unlock_, kOk));
  EXPECT_EQ(unlock_.ItemText(kMessage), "您的密码已重置,谢谢使用!");
  EXPECT_EQ(UnlockResults().back(), "success_unlocknum");
}

// A key whose administrator PIN is neither default: every press of "确定"
// fails and is reported, but the guesses stop while the key still has two
// administrator tries, so that its own administrator PIN can still reset it.
TEST_F(UnlockFlowTest, GuessesNeverLockTheAdministratorPin) {
  LoadRequest("unlock");
  PlugLockedKey();
  ASSERT_EQ(softukey::Run(std::string("set-pin ") + kKeySerial + " --admin 55667788"), 0);
  PassCodeCheck();
  for (int attempt = 0; attempt < 7; ++attempt) {
    TypeNewPin("123456", "123456");
    ASSERT_TRUE(Click(unlock_, kOk));
    EXPECT_EQ(unlock_.ItemText(kMessage), "密码重置失败,请联系400-555-0100") << attempt;
  }
  EXPECT_EQ(UnlockResults().size(), 7u);
  std::string shown;
  softukey::Run(std::string("show ") + kKeySerial, &shown);
  EXPECT_NE(shown.find("admin PIN 2/10"), std::string::npos) << shown;
}

TEST_F(UnlockFlowTest, TheReportsAnswerDoesNotUndoTheReset) {
  LoadRequest("phone");
  PlugLockedKey();
  struct Case {
    const char* name;
    std::string answer;
    std::string drop;
    const char* tip;  // the last tip
    const char* box;
  } cases[] = {
      {"dropped", "x", "before_answer", "系统未返回正常的提交结果，不影响您的正常使用！", ""},
      {"other code", Xml("4009", "已提交"), "none", "您的密码已重置,谢谢使用!",
       "SuccessUnLock：4009\n返回错误消息：已提交\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.boxes.clear();
    ASSERT_EQ(softukey::Run(std::string("lock-pin ") + kKeySerial), 0);
    PassSmsCheck();
    Script("/unlockApi/unlockResult.xml", c.answer, 0, c.drop);
    TypeNewPin("135246", "135246");
    ASSERT_TRUE(Click(unlock_, kOk));
    EXPECT_EQ(unlock_.ItemText(kMessage), "您的密码已重置,谢谢使用!");
    EXPECT_EQ(host_.LastTip().text, c.tip);
    EXPECT_EQ(host_.boxes.empty() ? "" : host_.boxes.back().text, std::string(c.box));
    EXPECT_EQ(KeyPinState(), "user PIN 10/10 retries");
  }
}

}  // namespace
