// The renewal flow against the authority simulator's scripted answers,
// behind a recording FlowHost and a scripted key: every answer type, every
// failure text with its code, answers that are missing, garbled or carry a
// byte-order mark, the bounded re-runs, the payment poll, and the results
// reported after each installation.
#include "assistant/flows/renewal/renewal_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/core/config.h"
#include "assistant/flows/renewal/incomplete_check.h"
#include "assistant/flows/web_address.h"
#include "assistant/service/service_address.h"
#include "tests/assistant/flows/simulated_service.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/recording_flow_host.h"

namespace {

// The text the flow shows when a handleCert or checkPay answer is missing or unreadable, and also
// when a payment address is refused, so several tests compare against it.
constexpr const char* kNetwork = "系统未返回正常的证书延期请求结果，可能原因：网络是否正常！";
// Its first four characters, "CCCC", are what the scripted key logs for an LRA installation, so a
// test can see that the signing certificate from the answer reached the key.
const std::string kLongCert(600, 'C');

// Builds an answer as the simulator serves it: code and msg in the head, then each field as its
// own element in the body, in the given order and without escaping. Example: Xml("200", "无",
// {{"type", "handle"}}) ends in <body><type>handle</type></body></response>.
std::string Xml(const std::string& code, const std::string& msg,
                const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><head><code>" + code +
                    "</code><msg>" + msg + "</msg></head><body>";
  for (const auto& [name, value] : fields) out += "<" + name + ">" + value + "</" + name + ">";
  return out + "</body></response>";
}

// The key as the flow sees it: what it answers, and every operation asked.
class ScriptedKey : public RenewalKey {
 public:
  bool IsRsa() override { return rsa; }
  std::string MediaText() override { return media; }
  std::string CspName() override { return "HaiTai Cryptographic Service Provider 20050"; }
  // The Dianju count follows the scripted seal pairs, and the Xiangsheng count is always 0.
  int DianjuSealCount() override { return static_cast<int>(seals.size()); }
  int XiangshengSealCount() override { return 0; }
  std::vector<SealPair> ReadSealPairs() override {
    Log("read seals");
    return seals;
  }
  bool CheckMicrosoftCsp() override {
    Log("csp check");
    return cspUsable;
  }
  int PurgeCspContainers(const std::string&) override {
    Log("purge");
    return 0;
  }
  std::string GenerateRsaRequest(const std::string&) override {
    Log("rsa request");
    return request;
  }
  std::string RequestSm2(const std::string&) override {
    Log("sm2 request");
    return request;
  }
  int InstallCertLraInfo(int algorithm, const std::string&, const std::string& sign,
                         const std::string&) override {
    // Logs the algorithm number and the first four characters of the signing certificate, for
    // example "install lra 0 CCCC"; substr returns the whole string when it is shorter.
    Log("install lra " + std::to_string(algorithm) + " " + sign.substr(0, 4));
    return installResult;
  }
  int InstallRenewedByControl(const std::string&, const std::string&,
                              const std::string&) override {
    Log("install control");
    return installResult;
  }
  int PostponeWithP11(const std::string&, const std::string&, const std::string&) override {
    Log("install p11");
    return installResult;
  }
  void KeepSigningCertificate(const std::string&, bool) override { Log("keep certificate"); }
  int Reformat() override {
    Log("format");
    return formatResult;
  }
  // Always reports one SM2 device and logs nothing, so it never shows up in ops.
  int EnumerateDevices(bool& sm2Device) override {
    sm2Device = true;
    return 1;
  }
  void KeepSealsForRemake() override { Log("keep seals"); }
  int RemakeKeySeals() override {
    Log("remake seals");
    return remakeResult;
  }

  void Log(const std::string& what) { ops.push_back(what); }
  // A prefix match: rfind(what, 0) == 0 holds only when op starts with what. So Did("install")
  // matches "install lra 0 CCCC", "install control" and "install p11" alike.
  bool Did(const std::string& what) const {
    for (const std::string& op : ops)
      if (op.rfind(what, 0) == 0) return true;
    return false;
  }

  // The defaults describe an SM2 key whose operations all succeed: no RSA, usable providers, and
  // results of 0.
  bool rsa = false;
  std::string media = "国密IC卡-HT3000-RN01-(RN01)";
  std::vector<SealPair> seals;
  bool cspUsable = true;
  // 180 characters by default; the re-key cases empty it or cut it to 31 characters to reach their
  // refusal codes.
  std::string request = std::string(180, 'Q');
  int installResult = 0;
  int formatResult = 0;
  int remakeResult = 0;
  std::vector<std::string> ops;
};

class RenewalFlowTest : public testing::Test {
 public:
  // The simulator must be up before anything else. UseSimulatedService writes the app key and
  // secret "k"/"s" and points the service address at it. The key state gives two certificates, and
  // its notAfter is the date that success tips report.
  void SetUp() override {
    ASSERT_TRUE(sim_.Running());
    flowtest::UseSimulatedService(sim_.BaseUrl());
    KeyState& key = host_.keyState;
    key.certCount = 2;
    key.serialNumber = "0A1B2C";
    key.keyTypeTag = "ht";
    key.deviceSerial = "RN01";
    key.notAfter = "2027-03-09 08:00:00";
  }

  // One scripted answer for the next call of `path`.
  void Script(const std::string& path, const std::string& body, const std::string& drop = "none") {
    // times = 1 means the answer is used up by one call. drop tells the simulator how to cut the
    // connection ("before_answer", "mid_body"), or "none" to answer in full. HTTP status is always
    // 200, so refusals come only through the code in the body.
    Json::Value a;
    a["path"] = "/cams" + path;
    a["status"] = 200;
    a["body"] = body;
    a["times"] = 1;
    a["drop"] = drop;
    ASSERT_TRUE(sim_.Script(a));
  }
  void Fault(const std::string& path, const std::string& what) {
    // Sets one named fault flag, such as "bom", on the next call of path through the admin
    // endpoint. A test posts it after scripting the answer the fault applies to.
    Json::Value f;
    f["path"] = "/cams" + path;
    f["times"] = 1;
    f[what] = true;
    ASSERT_EQ(sim_.PostAdmin("faults", f).status, 200);
  }
  // The usual start: nothing unfinished, the certificate is fine.
  void Opening() {
    // An incomplete answer of type "handle" lets the flow go on, and a checkCert answer of type
    // "normal" passes the certificate check.
    Script("/certApi/incomplete.xml", Xml("200", "无", {{"type", "handle"}}));
    Script("/certApi/checkCert.xml", Xml("200", "正常", {{"type", "normal"}}));
  }
  void Handle(const std::vector<std::pair<std::string, std::string>>& fields,
              const std::string& code = "200", const std::string& msg = "好") {
    Script("/certApi/handleCert.xml", Xml(code, msg, fields));
  }

  // The requests to `path`, each as its decoded fields.
  std::vector<std::map<std::string, std::string>> Sent(const std::string& path) {
    // The simulator's record of requests to path, oldest first, so back() is the latest call.
    return sim_.Sent(path);
  }
  std::vector<std::string> Reported() {
    // Each installResult request becomes "onlyNum result reason", for example "P1 success
    // success".
    std::vector<std::string> out;
    for (auto& f : Sent("/certApi/installResult.xml"))
      out.push_back(f["onlyNum"] + " " + f["result"] + " " + f["reason"]);
    return out;
  }

  // Only the start is driven here; re-runs and polls come from the flow itself or from direct
  // PollPayment calls.
  void Run() { flow_.StartRenewal(); }

  // The app key and secret given to the simulator match the ones UseSimulatedService writes, so
  // signed requests are accepted.
  simtest::AuthoritySim sim_{{"--app", "k:s"}};
  RecordingFlowHost host_;
  RenewalState state_;
  ScriptedKey key_;
  // Holds references to host_, state_ and key_, which are declared earlier so they exist first.
  // Because cases assign key_ in place, the flow keeps seeing the same object.
  CRenewalFlow flow_{host_, state_, key_};
};

// Without a certificate the flow stops with the red tip before any request is made; the simulator
// counts zero requests.
TEST_F(RenewalFlowTest, KeyWithoutCertificateNeverCallsTheService) {
  host_.keyState.certCount = 0;
  Run();
  EXPECT_EQ(host_.LastTip().text, "您的UKey中不存在数字证书，请联系我公司客服400-555-0100");
  EXPECT_EQ(host_.LastTip().colour, "red");
  EXPECT_EQ(sim_.Requests().size(), 0u);
}

// Prepared renewal: the installation path chosen by the key, the texts of
// its failures, and the result reported each time.
TEST_F(RenewalFlowTest, PreparedRenewalInstallPathsAndFailures) {
  struct Case {
    const char* name;
    bool rsa;
    std::string tag;
    std::string status;
    int installResult;
    const char* install;  // the operation asked, "" for none
    std::string tip;
    const char* colour;
    std::string reported;
  };
  // The "not made" answer's status "0" turns into this text, built from code 200 and the msg
  // "尚未制作" passed to Handle below.
  const std::string statusText = "证书延期失败!\n错误代码: 200\n失败原因: 尚未制作";
  // The key picks the installation: SM2 uses the LRA install with algorithm 0, an RSA key tagged
  // "ht" uses the control, and an RSA key with another tag uses P11. Install results -1101 and
  // -1103 each give their own red text, and that text is reported as the reason.
  const std::vector<Case> cases = {
      {"sm2", false, "ht", "1", 0, "install lra 0", "您的证书成功延期至：2027-03-09 08:00:00",
       "blue", "P1 success success"},
      {"haitai rsa", true, "ht", "1", 0, "install control",
       "您的证书成功延期至：2027-03-09 08:00:00", "blue", "P1 success success"},
      {"other rsa", true, "ft", "1", 0, "install p11", "您的证书成功延期至：2027-03-09 08:00:00",
       "blue", "P1 success success"},
      {"not made", false, "ht", "0", 0, "", statusText, "red", "P1 fail " + statusText},
      {"short certificates", true, "ht", "1", -1101, "install control",
       "您的证书延期失败,请致电400-555-0100,错误码: -1101", "red",
       "P1 fail 您的证书延期失败,请致电400-555-0100,错误码: -1101"},
      {"encryption refused", true, "ht", "1", -1103, "install control",
       "您的证书延期码安装失败，请重新点击证书延期，若失败请致电400-555-0100", "red",
       "P1 fail 您的证书延期码安装失败，请重新点击证书延期，若失败请致电400-555-0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty simulator with the app set again, so answers and recorded
    // requests from the last case cannot leak in.
    ASSERT_TRUE(sim_.Reset());
    ASSERT_TRUE(sim_.SetApp("k", "s"));
    key_ = ScriptedKey();
    key_.rsa = c.rsa;
    key_.installResult = c.installResult;
    host_.keyState.keyTypeTag = c.tag;
    Opening();
    Handle({{"type", "postpone"},
            {"status", c.status},
            {"onlyNum", "P1"},
            {"signCert", kLongCert},
            {"encCert", kLongCert},
            {"lraInfo", "LRA"}},
           "200", c.status == "1" ? "好" : "尚未制作");
    Run();
    EXPECT_EQ(host_.LastTip().text, c.tip);
    EXPECT_EQ(host_.LastTip().colour, c.colour);
    // An empty install string ("not made") skips this check, because nothing is installed there.
    if (*c.install) {
      EXPECT_TRUE(key_.Did(c.install)) << testing::PrintToString(key_.ops);
    }
    // Exactly one result is reported per case, failures included, with the tip text as the reason.
    EXPECT_EQ(Reported(), std::vector<std::string>{c.reported});
    EXPECT_FALSE(host_.progressShown);
  }
}

// Answers that do not come, cannot be read or refuse: each stops the flow
// with its text and code, and nothing is installed.
TEST_F(RenewalFlowTest, FailedAnswersShowTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(RenewalFlowTest&)> script;
    std::string tip;
  };
  // A dropped, a garbled and a BOM-prefixed checkCert answer all end in this same text.
  const std::string checkNetwork = "系统未返回正常的检测证书请求结果，可能原因：网络是否正常！";
  const std::vector<Case> cases = {
      {"check dropped",
       [](RenewalFlowTest& t) {
         t.Script("/certApi/incomplete.xml", Xml("200", "无", {{"type", "handle"}}));
         // An empty body with "before_answer": the connection closes before any answer is sent.
         t.Script("/certApi/checkCert.xml", "", "before_answer");
       },
       checkNetwork},
      {"check garbled",
       [](RenewalFlowTest& t) {
         t.Script("/certApi/incomplete.xml", Xml("200", "无", {{"type", "handle"}}));
         t.Script("/certApi/checkCert.xml", "<html>502</html>");
       },
       checkNetwork},
      {"check with a byte-order mark",
       [](RenewalFlowTest& t) {
         t.Script("/certApi/incomplete.xml", Xml("200", "无", {{"type", "handle"}}));
         t.Script("/certApi/checkCert.xml", Xml("200", "正常", {{"type", "normal"}}));
         // The answer itself is well formed; only the byte-order mark the fault adds makes the
         // flow reject it.
         t.Fault("/certApi/checkCert.xml", "bom");
       },
       checkNetwork},
      {"check refused",
       [](RenewalFlowTest& t) {
         t.Script("/certApi/incomplete.xml", Xml("200", "无", {{"type", "handle"}}));
         t.Script("/certApi/checkCert.xml", Xml("4001", "证书不存在"));
       },
       "您的证书检测失败，错误代码: 4001，失败原因： 证书不存在。"},
      {"check without code",
       [](RenewalFlowTest& t) {
         t.Script("/certApi/incomplete.xml", Xml("200", "无", {{"type", "handle"}}));
         // A head with no code: the tip keeps its place for the code but leaves it empty.
         t.Script("/certApi/checkCert.xml",
                  "<?xml version=\"1.0\"?><response><head><msg>坏</msg></head></response>");
       },
       "您的证书检测失败，错误代码: ，失败原因： 坏。"},
      {"handle dropped",
       [](RenewalFlowTest& t) {
         t.Opening();
         t.Script("/certApi/handleCert.xml", "", "mid_body");
       },
       kNetwork},
      {"handle refused",
       [](RenewalFlowTest& t) {
         t.Opening();
         t.Handle({}, "4006", "当前证书无可办理的延期业务");
       },
       "您的证书申请延期失败，错误代码: 4006，失败原因： 当前证书无可办理的延期业务。"},
      {"rsa key on a computer without providers",
       [](RenewalFlowTest& t) {
         // No handleCert answer is scripted, so this case shows that the provider check on an RSA
         // key stops the flow right after the certificate check.
         t.key_.rsa = true;
         t.key_.cspUsable = false;
         t.Opening();
       },
       "您的电脑存在不可修复的加密算法错误，请联系我公司客服（400-555-0100）进行处理！"},
  };
  // Every case must end red with no report, no installation and no progress shown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_.Reset());
    ASSERT_TRUE(sim_.SetApp("k", "s"));
    key_ = ScriptedKey();
    c.script(*this);
    Run();
    EXPECT_EQ(host_.LastTip().text, c.tip);
    EXPECT_EQ(host_.LastTip().colour, "red");
    EXPECT_TRUE(Reported().empty());
    EXPECT_FALSE(key_.Did("install"));
    EXPECT_FALSE(host_.progressShown);
  }
}

// The re-key renewal: RenewWithNewKey's codes, the request length rules
// (a short request is never sent), the format step and the seals.
TEST_F(RenewalFlowTest, RekeyRenewalCodes) {
  struct Case {
    const char* name;
    std::function<void(RenewalFlowTest&)> setup;
    // A nonzero code is the one expected in the red text and the report.
    int code;  // 0: renewed
    int operateCalls;
  };
  // A successful operateCert answer: status "1" with a signing certificate and LRA info.
  auto issued = [](RenewalFlowTest& t) {
    t.Script("/certApi/operateCert.xml",
             Xml("200", "签发", {{"status", "1"}, {"signCert", kLongCert}, {"lraInfo", "L"}}));
  };
  // Refusal codes by cause: media that is not an SM2 key gives -8080, an empty request -8081, a
  // 31-character request -8082, a dropped answer -8084, a refused answer -8085 and a failed
  // installation -8086. The first three never call operateCert.
  const std::vector<Case> cases = {
      {"renewed", issued, 0, 1},
      {"media that is no SM2 key", [](RenewalFlowTest& t) { t.key_.media = "USB Key"; }, -8080, 0},
      {"no request", [](RenewalFlowTest& t) { t.key_.request = ""; }, -8081, 0},
      {"request of 31 characters", [](RenewalFlowTest& t) { t.key_.request.assign(31, 'Q'); },
       -8082, 0},
      {"operate dropped",
       [](RenewalFlowTest& t) { t.Script("/certApi/operateCert.xml", "", "before_answer"); },
       -8084, 1},
      {"operate refused",
       [](RenewalFlowTest& t) {
         t.Script("/certApi/operateCert.xml", Xml("4010", "证书请求的算法不符"));
       },
       -8085, 1},
      {"installation refused",
       [&](RenewalFlowTest& t) {
         issued(t);
         t.key_.installResult = -9002;
       },
       -8086, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_.Reset());
    ASSERT_TRUE(sim_.SetApp("k", "s"));
    key_ = ScriptedKey();
    host_.boxes.clear();
    Opening();
    // The answer of type "sign" with status "0" starts the re-key. Its msg "请生成请求" ends every
    // failure text below.
    Handle({{"type", "sign"}, {"status", "0"}, {"onlyNum", "S1"}}, "200", "请生成请求");
    c.setup(*this);
    Run();
    EXPECT_EQ(Sent("/certApi/operateCert.xml").size(), static_cast<size_t>(c.operateCalls));
    if (c.code == 0) {
      EXPECT_EQ(host_.LastTip().colour, "blue");
      EXPECT_EQ(Reported(), std::vector<std::string>{"S1 success success"});
      EXPECT_TRUE(key_.Did("keep certificate"));
    } else {
      // Example: code -8082 gives "证书延期操作失败,错误码: -8082,失败原因：请生成请求", which is also reported as the
      // reason.
      std::string text =
          "证书延期操作失败,错误码: " + std::to_string(c.code) + ",失败原因：请生成请求";
      EXPECT_EQ(host_.LastTip().text, text);
      EXPECT_EQ(host_.LastTip().colour, "red");
      EXPECT_EQ(Reported(), std::vector<std::string>{"S1 fail " + text});
    }
    // Only a refused operateCert also shows a box with the service's own code and message.
    if (c.code == -8085) {
      ASSERT_EQ(host_.boxes.size(), 1u);
      EXPECT_EQ(host_.boxes[0].text, "证书申请延期失败!\n错误代码: 4010\n失败原因: 证书请求的算法不符");
    }
  }
  // The request went with the order, the type and the media as Base64.
  auto sent = Sent("/certApi/operateCert.xml");
  // The simulator now holds only the last case's requests, the "installation refused" one with its
  // single operateCert call.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["onlyNum"], "S1");
  EXPECT_EQ(sent.back()["type"], "sign");
}

TEST_F(RenewalFlowTest, FormatBeforeRekeyRemakesTheSeals) {
  // One seal pair, so the seals are kept before the format and written again after the
  // installation.
  key_.seals = {{"企业公章", "UE5H"}};
  Opening();
  Handle({{"type", "install"}, {"status", "0"}, {"onlyNum", "F1"}, {"tips", "format"}});
  Script("/certApi/operateCert.xml",
         Xml("200", "签发", {{"status", "1"}, {"signCert", kLongCert}, {"lraInfo", "L"}}));
  Run();
  // The exact order: seals kept, key formatted, SM2 request made, certificate installed and kept,
  // then seals remade. The key is SM2, so no provider check or seal read appears.
  EXPECT_EQ(key_.ops, (std::vector<std::string>{"keep seals", "format", "sm2 request",
                                                 "install lra 0 CCCC", "keep certificate",
                                                 "remake seals"}));
  EXPECT_EQ(host_.LastTip().colour, "blue");

  // A format that fails: reported, the red text, no request made.
  ASSERT_TRUE(sim_.Reset());
  ASSERT_TRUE(sim_.SetApp("k", "s"));
  // The ops are cleared but key_ is not replaced, so the seal pair stays while the format now
  // fails with -8096.
  key_.ops.clear();
  key_.formatResult = -8096;
  Opening();
  Handle({{"type", "install"}, {"status", "0"}, {"onlyNum", "F2"}, {"tips", "format"}});
  Run();
  EXPECT_EQ(host_.LastTip().text, "签章制作初始化，转换Ukey失败!");
  // The reported reason differs from the red tip shown to the holder.
  EXPECT_EQ(Reported(), std::vector<std::string>{"F2 fail 格式化UKey失败"});
  EXPECT_FALSE(key_.Did("sm2 request"));

  // Seals that cannot be written again fail the renewal with their code.
  ASSERT_TRUE(sim_.Reset());
  ASSERT_TRUE(sim_.SetApp("k", "s"));
  // The format succeeds again. The remake code -9192 becomes the failure code, and the handle msg
  // "换" becomes its reason.
  key_.formatResult = 0;
  key_.remakeResult = -9192;
  Opening();
  Handle({{"type", "install"}, {"status", "0"}, {"onlyNum", "F3"}, {"tips", "format"}}, "200",
         "换");
  Script("/certApi/operateCert.xml",
         Xml("200", "签发", {{"status", "1"}, {"signCert", kLongCert}, {"lraInfo", "L"}}));
  Run();
  EXPECT_EQ(host_.LastTip().text, "证书延期操作失败,错误码: -9192,失败原因：换");
}

// "tip" and "seal" run the flow again, once each per press; the seal pairs
// go with the call after "seal"; isFirst turns false after the tip.
TEST_F(RenewalFlowTest, TipAndSealRerunsAreBounded) {
  // Two seal pairs, so the call after "seal" carries sealName1/2 and sealImg1/2.
  key_.seals = {{"企业公章", "UE5H"}, {"法人章", "UE5I"}};
  // Each of the three rounds has its own opening answers and handleCert answer: "tip", then
  // "seal", then "tip" again. One Run goes through all three.
  for (int i = 0; i < 3; ++i) {
    Opening();
    Handle({{"type", i == 1 ? "seal" : "tip"}, {"onlyNum", "T1"}}, "200", "请注意");
  }
  Run();
  auto handled = Sent("/certApi/handleCert.xml");
  ASSERT_EQ(handled.size(), 3u);
  EXPECT_EQ(handled[0]["isFirst"], "true");
  EXPECT_EQ(handled[1]["isFirst"], "false");
  EXPECT_EQ(handled[0]["isMainLock"], "true");
  EXPECT_EQ(handled[0]["sealType"], "dianju");
  // The second call follows the first "tip" and carries no seal names. The third follows "seal"
  // and carries the key's pairs in order.
  EXPECT_EQ(handled[1].count("sealName1"), 0u);
  EXPECT_EQ(handled[2]["sealName2"], "法人章");
  EXPECT_EQ(handled[2]["sealImg1"], "UE5H");
  EXPECT_EQ(host_.boxes.size(), 2u);  // the tip of the first and of the last answer
  EXPECT_EQ(state_.orderNumber, "T1");
  EXPECT_FALSE(state_.sendSealImages);
}

// The incomplete-business check's three outcomes.
TEST_F(RenewalFlowTest, IncompleteCheck) {
  struct Case {
    const char* name;
    std::string answer;
    int result;
    std::string box;  // "-": no box
  };
  const std::string message =
      "系统查询到您的数字证书有【签章变更】【证书变更】业务未完成，请根据您的需要前往--->办事大厅--->"
      "证书服务功能模块进行处理，如有疑问请联系客服400-555-0100！";
  // "tip" lets the renewal go on only when its list includes certPostpone. Otherwise a box lists
  // the unfinished items, and a refusal or text that is not XML returns 0 without a box.
  const std::vector<Case> cases = {
      {"handle", Xml("200", "", {{"type", "handle"}}), 1, "-"},
      {"tip with the renewal", Xml("200", "", {{"type", "tip"}, {"tip", "certPostpone,certUpdate"}}),
       1, "-"},
      {"tip without it", Xml("200", "", {{"type", "tip"}, {"tip", "certUpdate,sealUpdate"}}), 0,
       message},
      {"refused", Xml("4001", "证书不存在"), 0, "-"},
      {"not xml", "oops", 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.boxes.clear();
    // There is no reset between cases; each scripted answer is used up by the one direct
    // IncompleteCheck call.
    Script("/certApi/incomplete.xml", c.answer);
    EXPECT_EQ(IncompleteCheck(host_, kOperationRenewal), c.result);
    if (c.box == "-") {
      EXPECT_TRUE(host_.boxes.empty());
    } else {
      ASSERT_EQ(host_.boxes.size(), 1u);
      EXPECT_EQ(host_.boxes[0].text, c.box);
    }
  }
  // The names come out in a fixed order (seal change, renewal, certificate change), whatever their
  // order in the input.
  EXPECT_EQ(IncompleteBusinessList("sealUpdate,certUpdate,certPostpone"),
            "【签章变更】【证书延期】【证书变更】");
}

// "pay" opens the page and polls every 5 s; "0" keeps polling, "1" brings
// the window up and renews, a missing answer stops with the network text,
// another code stops silently.
TEST_F(RenewalFlowTest, PaymentPoll) {
  Opening();
  Handle({{"type", "pay"}, {"onlyNum", "Y1"}, {"url", "http://pay.example/p?onlyNum=Y1"}});
  Run();
  EXPECT_EQ(host_.openedUrls, std::vector<std::string>{"http://pay.example/p?onlyNum=Y1"});
  // A "pay" answer opens the page and starts the poll timer at 5000 ms instead of renewing at
  // once.
  EXPECT_EQ(host_.timers[kRenewalPollTimer], 5000);

  // Status "0" means not yet paid, so the timer stays.
  Script("/certApi/checkPay.xml", Xml("200", "未支付", {{"status", "0"}}));
  flow_.PollPayment();
  EXPECT_EQ(host_.timers.count(kRenewalPollTimer), 1u);

  Script("/certApi/checkPay.xml", Xml("200", "已支付", {{"status", "1"}}));
  // Payment "1" runs the renewal straight from the poll, so its opening and postpone answers must
  // be scripted before PollPayment.
  Opening();
  Handle({{"type", "postpone"}, {"status", "1"}, {"onlyNum", "Y1"}, {"signCert", kLongCert}});
  flow_.PollPayment();
  EXPECT_EQ(host_.timers.count(kRenewalPollTimer), 0u);
  EXPECT_EQ(host_.broughtToFront, 1);
  EXPECT_EQ(host_.LastTip().colour, "blue");
  EXPECT_EQ(Sent("/certApi/checkPay.xml").back()["onlyNum"], "Y1");

  // The paid answer stopped the timer, so it is started again to show the next outcomes stopping
  // it.
  host_.StartTimer(kRenewalPollTimer, 5000);
  Script("/certApi/checkPay.xml", "", "before_answer");
  flow_.PollPayment();
  EXPECT_EQ(host_.timers.count(kRenewalPollTimer), 0u);
  EXPECT_EQ(host_.LastTip().text, kNetwork);

  host_.StartTimer(kRenewalPollTimer, 5000);
  host_.tips.clear();
  Script("/certApi/checkPay.xml", Xml("4002", "订单不存在"));
  // CheckPayment returns the answer's code string and uses up that script, so it is scripted again
  // for the poll.
  EXPECT_EQ(flow_.CheckPayment("Y1"), "4002");
  Script("/certApi/checkPay.xml", Xml("4002", "订单不存在"));
  flow_.PollPayment();
  EXPECT_EQ(host_.timers.count(kRenewalPollTimer), 0u);
  // An unknown code stops the timer without any tip.
  EXPECT_TRUE(host_.tips.empty());
}

// The payment page's address comes from an answer over plain HTTP: only a
// web page is opened; anything else the desktop would open or run, so the
// renewal stops with the red network text and nothing is polled.
TEST_F(RenewalFlowTest, OnlyAWebPageIsOpenedForPayment) {
  // None of these is an absolute http(s) address with a host. Each round uses up its own scripted
  // answers, so no reset is needed.
  for (const char* url : {"file:///etc/passwd", "evil.desktop", "", "javascript:alert(1)",
                          "http:///no-host", "//pay.example/p"}) {
    host_.openedUrls.clear();
    host_.timers.clear();
    Opening();
    Handle({{"type", "pay"}, {"onlyNum", "Y2"}, {"url", url}});
    Run();
    EXPECT_TRUE(host_.openedUrls.empty()) << url;
    EXPECT_EQ(host_.timers.count(kRenewalPollTimer), 0u) << url;
    EXPECT_EQ(host_.LastTip().text, kNetwork) << url;
    EXPECT_EQ(host_.LastTip().colour, "red") << url;
  }
}

// A browser that cannot be started (no desktop, no browser set) does not
// stop the renewal: the holder may pay by other means and the poll sees it.
TEST_F(RenewalFlowTest, APaymentPageThatCannotBeShownIsStillWaitedFor) {
  // The host reports that the page could not be opened. The address is still recorded and the poll
  // still starts.
  host_.openUrlResult = false;
  Opening();
  Handle({{"type", "pay"}, {"onlyNum", "Y2"}, {"url", "http://pay.example/p?onlyNum=Y2"}});
  Run();
  EXPECT_EQ(host_.openedUrls, std::vector<std::string>{"http://pay.example/p?onlyNum=Y2"});
  EXPECT_EQ(host_.timers.count(kRenewalPollTimer), 1u);
  // No tip at all may carry the network text, not just the last one.
  for (const auto& tip : host_.tips) EXPECT_NE(tip.text, kNetwork);
}

TEST(WebAddressTest, OnlyAbsoluteWebAddresses) {
  struct Case {
    std::string url;
    bool web;
  } cases[] = {{"http://127.0.0.1:8080/cams/pages/pay.html?onlyNum=Y1", true},
               {"HTTPS://pay.example/", true},
               {"https://pay.example", true},
               {"file:///etc/passwd", false},
               {"ftp://pay.example/", false},
               {"//pay.example/", false},
               {"https://", false},
               {"https:///path", false},
               {"pay.html", false},
               {"http://pay.example/a\nb", false},
               {"http://pay.example/\x7f", false},
               {"http://pay.example/a\tb", false},
               {"http://pay.example/p?name=a b", true}};
  // Only http or https in any letter case, with a host, passes. A newline, a tab or a DEL
  // character fails it, but a plain space in the query does not.
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
}

}  // namespace
