// The certificate download and issue flow against the authority simulator's
// scripted answers, behind a recording FlowHost and a scripted key: the
// branches the soft keys of the end-to-end tests do not take (RSA keys,
// other key types, media texts that are no SM2 media, re-formatting, a
// computer without providers), the texts and codes of each, which key
// operation ran with which arguments, and what was reported. Also the
// record of keys that got a certificate and the small text helpers.
#include "assistant/flows/issue/issue_flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "assistant/core/config.h"
#include "assistant/flows/issue/issue_texts.h"
#include "assistant/keys/key_type.h"
#include "assistant/service/service_address.h"
#include "tests/assistant/flows/simulated_service.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/recording_flow_host.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Builds the simulator's XML answer: code and msg in the head, then the fields in the given order
// in the body. Nothing is escaped.
std::string Xml(const std::string& code, const std::string& msg, const Fields& fields = {}) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><head><code>" + code +
                    "</code><msg>" + msg + "</msg></head><body>";
  for (const auto& [name, value] : fields) out += "<" + name + ">" + value + "</" + name + ">";
  return out + "</body></response>";
}

// A flat object whose values are all strings, codes included. The comma is added only once out
// holds more than the opening brace. For example, {{"code","200"}} becomes {"code":"200"}.
std::string Json(const Fields& fields) {
  std::string out = "{";
  for (const auto& [name, value] : fields)
    out += (out.size() > 1 ? "," : "") + std::string("\"") + name + "\":\"" + value + "\"";
  return out + "}";
}

// The key as the flow sees it: what it answers, and every operation asked.
class ScriptedKey : public IssueKey {
 public:
  int KeyTypeCode() override { return type; }
  bool IsRsa() override { return rsa; }
  // The provider name depends only on type. The rows use this to tell which provider the flow
  // purged, asked and installed into.
  std::string CspName() override { return CspNameFor(type); }
  std::string EnumerateMedia() override { return media; }
  // Log always returns true. With the comma operator, the call is recorded first and then the
  // scripted answer is returned.
  bool CheckMicrosoftCsp() override { return Log("csp check"), cspUsable; }
  int PurgeCspContainers(const std::string& csp) override { return Log("purge " + csp), 0; }
  std::string GenerateRsaRequest(const std::string& csp) override {
    return Log("rsa request " + csp), request;
  }
  std::string RequestSm2ByControl(const std::string& media) override {
    return Log("control request " + media), request;
  }
  std::string GenerateSm2Request(const std::string& library) override {
    return Log("sm2 request " + library), request;
  }
  std::string UpdateReqInfo(const std::string& library) override {
    return Log("update request " + library), request;
  }
  int InstallCertLraInfo(int algorithm, const std::string& media, const std::string& container,
                         const std::string&, const std::string&) override {
    return Log("install " + std::to_string(algorithm) + " " + media + " [" + container + "]"),
           installResult;
  }
  int InstallCertLraInfoNoPwd(const std::string&, const std::string&, const std::string&,
                              int operation) override {
    return Log("install no pin " + std::to_string(operation)), installResult;
  }
  int PostponeCertWithP11(const std::string& media, const std::string&,
                          const std::string&) override {
    return Log("p11 " + media), installResult;
  }
  bool KeepSigningCertificate(const std::string&, bool rsa) override {
    // Records which algorithm's signing certificate was kept and always answers false. The rows
    // use the word rsa or sm2 to check the branch taken.
    return Log(std::string("keep ") + (rsa ? "rsa" : "sm2")), false;
  }
  int Reformat() override { return Log("format"), formatResult; }
  // Not logged. It always reports one SM2 device, and the re-format row expects its name to become
  // the media of the control request.
  int EnumerateDevices(bool& sm2Device, std::string& name) override {
    sm2Device = true;
    name = "国密IC卡-HSIC-F1-(F1)";
    return 1;
  }
  int MakeDeliveredSeals() override { return Log("seals"), sealResult; }
  void RemoveInstalledCertificate(const std::string& csp, const std::string& media) override {
    Log("remove " + csp + " " + media);
  }

  bool Log(const std::string& what) {
    ops.push_back(what);
    return true;
  }

  // Defaults give a plugged SM2 key whose steps all succeed. The 180-character request is long
  // enough to pass; the "short" and empty requests of later rows are refused.
  int type = 2603;
  bool rsa = false;
  std::string media = "国密IC卡-HT3000-F1-(F1)";
  bool cspUsable = true;
  std::string request = std::string(180, 'Q');
  int installResult = 0;
  int formatResult = 0;
  int sealResult = 0;
  std::vector<std::string> ops;
};

// gtest builds a fresh fixture, and with it a fresh simulator, for each TEST_F. SetUp points the
// service at that simulator and marks a key with serial F1 as present.
class IssueFlowTest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(sim_.Running());
    flowtest::UseSimulatedService(sim_.BaseUrl());
    host_.keyState.keyPresent = 1;
    host_.keyState.deviceSerial = "F1";
  }
  // Each scripted answer is served once, under the /cams prefix with status 200. A second request
  // to the same path therefore gets no scripted body.
  void Script(const std::string& path, const std::string& body) {
    Json::Value a;
    a["path"] = "/cams" + path;
    a["status"] = 200;
    a["body"] = body;
    a["times"] = 1;
    ASSERT_TRUE(sim_.Script(a));
  }
  // The fields of each request that reached path, in arrival order. The tests use it to see what
  // was reported or sent.
  std::vector<std::map<std::string, std::string>> Sent(const std::string& path) {
    return sim_.Sent(path);
  }
  // Clears the simulator's scripts and recorded requests, and gives the app credentials again. It
  // also restores every key answer and empties ops and errorText, so no row can pass on the
  // previous row's leftovers.
  void Reset() {
    ASSERT_TRUE(sim_.Reset());
    ASSERT_TRUE(sim_.SetApp("k", "s"));
    key_ = ScriptedKey();
    host_.errorText.clear();
  }

  // Members are built in declaration order, so host_, key_ and issued_ already exist when flow_ is
  // constructed from them.
  simtest::AuthoritySim sim_{{"--app", "k:s"}};
  RecordingFlowHost host_;
  ScriptedKey key_;
  IssuedKeys issued_;
  CIssueFlow flow_{host_, key_, issued_};
};

// A successful issue answer whose lraInfo has two parts separated by a bar.
const Fields kIssued = {{"code", "200"}, {"msg", "证书签发成功"}, {"signCert", "S"},
                        {"encCert", "E"}, {"lraInfo", "ENC|PAIR"}};

// The authorization code on keys and answers the soft keys do not give.
TEST_F(IssueFlowTest, DownloadWithCodeBranches) {
  struct Case {
    const char* name;
    int type;
    std::string media;
    bool cspUsable;
    Fields typeAnswer;
    int installResult;
    int result;
    std::string text;
    std::vector<std::string> ops;  // the key operations, in order
  };
  // The provider name that the first row expects CspNameFor to give for type 2603.
  const std::string rsaCsp = "HaiTai Cryptographic Service Provider 20050";
  // The first row shows that the service's RSA answer overrides the key type: check, purge,
  // request, then install with algorithm 1 and an empty container. With no providers the flow
  // stops after the check with -8999. A media text that is no SM2 media stops the flow before any
  // logged step. After a re-format the SM2 path runs with the device name from EnumerateDevices,
  // although the service answered RSA. An install refused with -9001 becomes the flow's result.
  const std::vector<Case> cases = {
      {"rsa by the service's type", 2603, "", true, {{"certType", "RSA"}}, 0, 0,
       "您的证书已制作成功，谢谢使用！",
       {"csp check", "purge " + rsaCsp, "rsa request " + rsaCsp, "install 1 " + rsaCsp + " []",
        "keep rsa"}},
      {"no providers", 2603, "", false, {{"certType", "RSA"}}, 0, -8999,
       "证书下载环境检测异常，请致电客服400-555-0100，错误码：-8999", {"csp check"}},
      {"media that is no SM2 media", 2603, "USB Token", true, {{"certType", "SM2"}}, 0, -8079,
       "证书下载申请失败，错误消息：未发现证书国密介质，错误码：-8079", {}},
      {"re-formatted into an SM2 device", 2603, "国密IC卡-HSIC-F1-(F1)", true,
       {{"certType", "RSA"}, {"tips", "format"}}, 0, 0, "您的证书已制作成功，谢谢使用！",
       {"format", "control request 国密IC卡-HSIC-F1-(F1)", "install 0 国密IC卡-HSIC-F1-(F1) []",
        "keep sm2"}},
      {"installation refused", 2603, "国密IC卡-HT3000-F1-(F1)", true, {{"certType", "SM2"}},
       -9001, -9001, "证书下载申请失败，错误消息：安装证书错误，错误码：-9001",
       {"control request 国密IC卡-HT3000-F1-(F1)", "install 0 国密IC卡-HT3000-F1-(F1) []"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    key_.type = c.type;
    key_.media = c.media;
    key_.cspUsable = c.cspUsable;
    key_.installResult = c.installResult;
    // A row that stops early leaves the download answer unused, and Reset drops it before the next
    // row.
    Script("/certApi/getCertType.xml", Xml("200", "成功", c.typeAnswer));
    Script("/certApi/downloadCert.xml", Xml("200", "成功",
                                            {{"type", "sign"},
                                             {"status", "1"},
                                             {"onlyNum", "D9"},
                                             {"signCert", "S"},
                                             {"lraInfo", "L|K|M"}}));
    EXPECT_EQ(flow_.DownloadWithCode("135790"), c.result);
    EXPECT_EQ(flow_.DownloadText(), c.text);
    EXPECT_EQ(key_.ops, c.ops);
    EXPECT_FALSE(host_.progressShown);
    // A success is reported only when the flow returns 0. A failure is reported only when the key
    // refused the installation. Rows that stop before installing report nothing.
    auto reports = Sent("/certApi/installResult.xml");
    if (c.result == 0) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0]["result"], "success");
    } else if (c.installResult != 0) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0]["result"], "fail");
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

// Answers of the authorization code's calls that fail: the page's text and
// the code.
TEST_F(IssueFlowTest, DownloadWithCodeFailedAnswers) {
  struct Case {
    const char* name;
    std::string typeAnswer, downloadAnswer;
    int result;
    std::string text;
  };
  // The service's own numeric code becomes the result, as 4005 and 4010 show. Codes that are not
  // numbers and answers that are not XML map to the flow's negative codes. Rows with an empty
  // download answer leave downloadCert unscripted, because the flow must stop at the type call.
  const std::vector<Case> cases = {
      {"type not xml", "<html/>", "", -8090,
       "错误消息：系统未返回正常的证书检测结果，可能原因：网络是否正常，错误码：-8090"},
      {"type refused", Xml("4005", "授权码无效"), "", 4005, "错误消息：授权码无效，错误码：4005"},
      {"type with a code that is no number", Xml("abc", "坏"), "", -8091,
       "错误消息：返回消息码异常，错误码：-8091"},
      {"download refused", Xml("200", "成功", {{"certType", "SM2"}}), Xml("4010", "算法不符"),
       4010, "证书下载申请失败，错误消息：算法不符，错误码：4010"},
      {"download without the installation code", Xml("200", "成功", {{"certType", "SM2"}}),
       Xml("200", "成功", {{"type", "sign"}, {"status", "1"}, {"signCert", "S"}}), -8087,
       "证书安装码未获取到，请致电客服400-555-0100，错误码：-8087"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Script("/certApi/getCertType.xml", c.typeAnswer);
    if (!c.downloadAnswer.empty()) Script("/certApi/downloadCert.xml", c.downloadAnswer);
    EXPECT_EQ(flow_.DownloadWithCode("135790"), c.result);
    EXPECT_EQ(flow_.DownloadText(), c.text);
  }
  // Six characters, not six bytes: a code of Chinese characters is counted
  // as the holder typed it.
  Reset();
  // The code holds five characters, which are fifteen bytes in UTF-8, and it is refused as too
  // short before the service is asked.
  EXPECT_EQ(flow_.DownloadWithCode("一二三四五"), CIssueFlow::kBadLicense);
  EXPECT_EQ(flow_.DownloadText(), "请确认输入的授权码是否为6位!");
  EXPECT_TRUE(Sent("getCertType.xml").empty());
}

// The system issue by key type, algorithm and issue type: which request
// maker and installation ran, and the refusals before the service is asked.
TEST_F(IssueFlowTest, SystemIssueByKeyAndType) {
  struct Case {
    const char* name;
    int type;
    std::string algorithm, issueType, lraInfo;
    int result;
    std::string error;
    std::vector<std::string> ops;
  };
  // The provider name the rows expect for type 2604.
  const std::string hsic = "HSIC Cryptographic Service Provider v1.0";
  const std::string media = "国密IC卡-HT3000-F1-(F1)";
  // In the rows, a postpone skips the request and installs directly: through p11 for RSA, or with
  // algorithm 0 into the media for SM2. An RSA update whose lraInfo has one part still requests,
  // then installs through p11. An SM2 update on 2604 uses the update request and the PIN-less
  // install with operation 4. Type 2804 and the algorithm DSA are refused before any key step. An
  // SM2 new issue whose lraInfo has only one part fails with -1 after the request.
  const std::vector<Case> cases = {
      {"rsa new", 2604, "RSA", "new", "R|E", 0, "",
       {"csp check", "purge " + hsic, "rsa request " + hsic, "install 1 " + hsic + " []",
        "keep rsa"}},
      {"rsa postpone", 2604, "RSA", "postpone", "R|E", 0, "", {"p11 " + hsic, "keep rsa"}},
      {"rsa update without an installation code", 2604, "RSA", "update", "R", 0, "",
       {"csp check", "purge " + hsic, "rsa request " + hsic, "p11 " + hsic, "keep rsa"}},
      {"sm2 update on 2604", 2604, "SM2", "update", "A|B|C", 0, "",
       {"update request SKF_HD_APP.dll", "install no pin 4", "keep sm2"}},
      {"sm2 postpone", 2603, "SM2", "postpone", "A|B", 0, "",
       {"install 0 " + media + " []", "keep sm2"}},
      {"sm2 on a key type without a library", 2804, "SM2", "new", "", -5001, "无效的UKEY类型", {}},
      {"an algorithm of no kind", 2603, "DSA", "new", "", -8761, "无效的证书算法：DSA", {}},
      {"new issue with one part", 2603, "SM2", "new", "ONE", -1, "返回证书安装码LraInfo异常",
       {"sm2 request SKFAPI20050.dll"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    key_.type = c.type;
    key_.media = media;
    Fields answer = {{"code", "200"}, {"msg", "证书签发成功"}, {"signCert", "S"},
                     {"encCert", "E"}, {"lraInfo", c.lraInfo}};
    Script("/ismpIssueApi/issueCert", Json(answer));
    // The third member carries the issue type that the row is testing.
    IssueHandOver handOver{"OP1", "", c.issueType};
    EXPECT_EQ(flow_.SystemIssue(c.algorithm, "C1", handOver), c.result);
    EXPECT_EQ(key_.ops, c.ops);
    if (!c.error.empty()) {
      EXPECT_EQ(host_.errorText, c.error);
    }
    auto sent = Sent("/ismpIssueApi/issueCert");
    // Rows with no key operation are the early refusals, and they must not reach the service at
    // all.
    if (c.ops.empty()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // keyReq is "111" exactly for postpone rows. cspName carries the provider for RSA and the
    // media text for SM2.
    EXPECT_EQ(sent[0]["keyReq"] == "111", c.issueType == "postpone");
    EXPECT_EQ(sent[0]["cspName"], c.algorithm == "RSA" ? hsic : media);
  }
}

// The online new application's refusals on the key: not an SM2 media, a key
// type other than 2603, a computer without providers, a failed seal step.
TEST_F(IssueFlowTest, OnlineNewApplyRefusals) {
  struct Case {
    const char* name;
    int type;
    std::string media, certType;
    bool cspUsable;
    int sealResult;
    int result;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no sm2 media", 2603, "USB Token C", "SM2", true, 0, -8066,
       "请您联系我公司客服400-555-0100，正确初始化UKey！"},
      {"not a HaiTai key", 2604, "国密IC卡-X-(1)", "SM2", true, 0, -5001, "无效的UKEY类型"},
      {"no providers", 2604, "", "RSA", false, 0, -8065,
       "请您联系我公司客服400-555-0100，枚举CSP失败！"},
      {"seals that cannot be made", 2603, "国密IC卡-X-(1)", "SM2", true, -9192, -9192, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    key_.type = c.type;
    key_.media = c.media;
    key_.cspUsable = c.cspUsable;
    key_.sealResult = c.sealResult;
    Script("/newApplyApi/getCertType", Json({{"code", "200"}, {"msg", "成功"}, {"certType", c.certType}}));
    // The entSeal field is added for every row, and only the seal row changes what
    // MakeDeliveredSeals answers.
    Fields answer = kIssued;
    answer.emplace_back("entSeal", "PNG");
    Script("/newApplyApi/issueCert", Json(answer));
    EXPECT_EQ(flow_.OnlineNewApply("U1", "D1", {"", "Q1", ""}), c.result);
    if (!c.error.empty()) {
      EXPECT_EQ(host_.errorText, c.error);
    }
    auto reports = Sent("/newApplyApi/installResult");
    // Only the failed seal step reports to the service. Its reason text ends with the key's code,
    // -9192.
    if (c.sealResult != 0) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0]["reason"], "证书新办电子签章制作失败，错误码：-9192");
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

// A refused installation never shows the service's words of success.
TEST_F(IssueFlowTest, FailedInstallationKeepsNoSuccessWords) {
  // No Reset is needed here, because the fixture is fresh for this test.
  key_.installResult = -5002;
  Script("/newApplyApi/getCertType", Json({{"code", "200"}, {"msg", "成功"}, {"certType", "SM2"}}));
  Script("/newApplyApi/issueCert", Json(kIssued));
  EXPECT_EQ(flow_.OnlineNewApply("U1", "D1", {}), -5002);
  // The message is the flow's own installation text, not the service's msg of success from
  // kIssued.
  EXPECT_EQ(host_.errorText, "安装证书失败");
}

// The remaining refusals of each entry, each with its code and words.
TEST_F(IssueFlowTest, EveryEntryStopsWithItsCode) {
  const std::string media = "国密IC卡-HT3000-F1-(F1)";
  const Fields sm2Type = {{"code", "200"}, {"msg", "成功"}, {"certType", "SM2"}};
  struct Case {
    const char* name;
    std::function<void(IssueFlowTest&)> prepare;
    std::function<int(CIssueFlow&)> run;
    int result;
    std::string error;  // the current message ("" when not checked)
  };
  // Each run closure receives the fixture's flow and returns the entry's result code.
  auto online = [](CIssueFlow& f) { return f.OnlineNewApply("U1", "D1", {"", "Q1", ""}); };
  // Returns a closure that captures the algorithm by value, so it outlives the temporary string
  // passed in.
  auto system = [](const std::string& algorithm) {
    return [algorithm](CIssueFlow& f) { return f.SystemIssue(algorithm, "C1", {"OP1", "", "new"}); };
  };
  auto withCode = [](CIssueFlow& f) { return f.DownloadWithCode("135790"); };
  const std::vector<Case> cases = {
      {"online: a short request",
       [&](IssueFlowTest& t) {
         // "short" has five characters, against the 180 of the default request. Only the type call
         // is scripted, because the flow must stop before issueCert.
         t.key_.request = "short";
         t.Script("/newApplyApi/getCertType", Json(sm2Type));
       },
       online, -8062, "产生证书请求数据异常，请重试"},
      {"system: a short request", [](IssueFlowTest& t) { t.key_.request = ""; }, system("SM2"),
       -8765, "产生证书请求数据异常，请重试"},
      {"system: no SM2 media", [](IssueFlowTest& t) { t.key_.media = "USB Token"; },
       system("SM2"), -8762, "请您联系我公司客服400-555-0100，正确初始化UKey！"},
      {"system: no providers", [](IssueFlowTest& t) { t.key_.cspUsable = false; },
       system("RSA"), -8763, "请您联系我公司客服400-555-0100，枚举CSP失败！"},
      {"system: an answer without its message",
       [](IssueFlowTest& t) { t.Script("/ismpIssueApi/issueCert", Json({{"code", "200"}})); },
       system("SM2"), -8766, "系统未返回正常的证书操作请求结果！"},
      {"system: refused",
       [](IssueFlowTest& t) {
         t.Script("/ismpIssueApi/issueCert", Json({{"code", "4011"}, {"msg", "发证操作员不符"}}));
       },
       system("SM2"), 4011, "发证操作员不符"},
      {"code: the re-format fails",
       [](IssueFlowTest& t) {
         // The key's -8096 does not pass through; the flow returns its own -8098.
         t.key_.formatResult = -8096;
         t.Script("/certApi/getCertType.xml", Xml("200", "成功", {{"tips", "format"}}));
       },
       withCode, -8098, "签章制作初始化，转换Ukey失败!"},
      {"code: the download does not answer",
       [](IssueFlowTest& t) {
         t.Script("/certApi/getCertType.xml", Xml("200", "成功", {{"certType", "SM2"}}));
         t.Script("/certApi/downloadCert.xml", "<html/>");
       },
       withCode, -8083, ""},
      {"code: the second step does not answer",
       [](IssueFlowTest& t) {
         t.Script("/certApi/getCertType.xml", Xml("200", "成功", {{"certType", "SM2"}}));
         // Status 0 in the download answer sends the flow to operateCert, whose empty body ends it
         // with -8084.
         t.Script("/certApi/downloadCert.xml",
                  Xml("200", "成功", {{"type", "sign"}, {"status", "0"}, {"onlyNum", "D9"}}));
         t.Script("/certApi/operateCert.xml", "");
       },
       withCode, -8084, ""},
      {"code: the seals do not come",
       [](IssueFlowTest& t) {
         t.Script("/certApi/getCertType.xml", Xml("200", "成功", {{"certType", "SM2"}}));
         // The seal tips make the flow fetch the seals after the download. The garbled answer to
         // that fetch ends it with -8078.
         t.Script("/certApi/downloadCert.xml", Xml("200", "成功",
                                                   {{"type", "sign"},
                                                    {"status", "1"},
                                                    {"onlyNum", "D9"},
                                                    {"signCert", "S"},
                                                    {"lraInfo", "L|K|M"},
                                                    {"tips", "seal"}}));
         t.Script("/certApi/downloadSeal.xml", "garbled");
       },
       withCode, -8078, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    c.prepare(*this);
    EXPECT_EQ(c.run(flow_), c.result);
    if (!c.error.empty()) {
      EXPECT_EQ(host_.errorText, c.error);
    }
    EXPECT_FALSE(host_.progressShown);
  }
}

// A key counts as plugged in while its type is known, also without a
// certificate (the panel's "no key"): a new certificate is what it needs.
TEST_F(IssueFlowTest, AKeyWithoutCertificateIsPluggedIn) {
  // keyPresent 0 together with an unknown type means no key. Both entries stop before any request:
  // -8868 for the online application and -8760 for the system issue.
  host_.keyState.keyPresent = 0;
  key_.type = 0;
  EXPECT_EQ(flow_.OnlineNewApply("U1", "D1", {}), -8868);
  EXPECT_EQ(host_.errorText, "您的电脑未插入Ukey，请插入UKey下载证书");
  EXPECT_EQ(flow_.SystemIssue("SM2", "C1", {"OP1", "", "new"}), -8760);
  EXPECT_TRUE(sim_.Requests().empty());
  // With keyPresent still 0, a known type alone lets the application go through.
  key_.type = 2603;
  Script("/newApplyApi/getCertType", Json({{"code", "200"}, {"msg", "成功"}, {"certType", "SM2"}}));
  Script("/newApplyApi/issueCert", Json(kIssued));
  EXPECT_EQ(flow_.OnlineNewApply("U1", "D1", {}), 0);
  EXPECT_EQ(Sent("/newApplyApi/issueCert").size(), 1u);
}

// Text joins key@time@ entries in the order added, and a repeated key keeps both entries. An empty
// key and a key containing @ are not recorded. Find gives the latest time for a whole key name: K1
// gives 1700000200, while a prefix or a time finds nothing.
TEST(IssuedKeysTest, RecordsAndFindsKeys) {
  IssuedKeys keys;
  EXPECT_FALSE(keys.Find("K1"));
  keys.Add("K1", 1700000000);
  keys.Add("K2", 1700000100);
  keys.Add("K1", 1700000200);
  keys.Add("", 5);
  keys.Add("K@3", 6);
  EXPECT_EQ(keys.Text(), "K1@1700000000@K2@1700000100@K1@1700000200@");
  EXPECT_EQ(keys.Find("K1"), 1700000200);
  EXPECT_EQ(keys.Find("K2"), 1700000100);
  EXPECT_FALSE(keys.Find("K"));
  EXPECT_FALSE(keys.Find("1700000000"));
  EXPECT_EQ(IssuedKeys::Entry("K9", 42), "K9@42@");
}

TEST(IssueTextsTest, CodesAndPatterns) {
  struct Case {
    std::string code;
    int result;
  };
  // A decimal text with an optional minus sign is taken as is. Zero, empty text, trailing letters
  // and a value too large for an int all map to -8091.
  for (const Case& c : std::vector<Case>{{"4005", 4005}, {"-17", -17}, {"0", -8091}, {"", -8091},
                                        {"12a", -8091}, {"99999999999", -8091}})
    EXPECT_EQ(IssueCodeResult(c.code), c.result) << c.code;
  // A "%d" in the text put in is not read as a pattern.
  EXPECT_EQ(FormatIssueText("错误消息：%s，错误码：%ld", "百分之%d", -8090),
            "错误消息：百分之%d，错误码：-8090");
  // Counts UTF-8 characters rather than bytes: the six Chinese characters are eighteen bytes.
  EXPECT_EQ(CharacterCount("12345"), 5u);
  EXPECT_EQ(CharacterCount("一二三四五六"), 6u);
}

}  // namespace
