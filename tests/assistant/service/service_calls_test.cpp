// The call catalogue against the authority simulator: for every call the
// path, the sender, the form fields in their order as the simulator
// recorded them, and the answer fields its answer key reads.
#include "assistant/service/service_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "assistant/core/config.h"
#include "assistant/service/my_fun.h"
#include "assistant/service/service_address.h"
#include "tests/sim/authority/sim_process.h"

namespace {

using namespace servicecalls;
using Fields = std::vector<std::pair<std::string, std::string>>;
using FieldSet = std::set<std::string>;

// These are the answer record's fields. The six JSON-only apply members of the answers test
// (adminid to issueType) are left out, so FilledRecord never looks at them.
const std::vector<std::string> kRecordFields = {
    "code",     "msg",       "type",      "status",    "url",       "lraInfo",   "signCert",
    "encCert",  "onlyNum",   "tips",      "tip",       "unlockNum", "phone",     "SmsUniqued",
    "certType", "sealName1", "sealName2", "sealName3", "sealName4", "sealName5", "seal1",
    "seal2",    "seal3",     "seal4",     "seal5",     "sealImg1",  "sealImg2",  "sealImg3",
    "entSeal",  "frSeal",    "frSign"};

// "国密IC卡-HT0001-(K1)" in UTF-8, Base64 (made with base64(1)).
const char kCspName[] = "国密IC卡-HT0001-(K1)";
const char kCspNameBase64[] = "5Zu95a+GSUPljaEtSFQwMDAxLShLMSk=";

// Every call writes into the one shared CMyFun::Instance(). The record is cleared before each call
// so FilledRecord sees only that call's answer.
void ClearRecord() {
  for (const std::string& name : kRecordFields) CMyFun::Instance().Field(name)->clear();
}

FieldSet FilledRecord() {
  FieldSet out;
  for (const std::string& name : kRecordFields)
    if (!CMyFun::Instance().Field(name)->empty()) {
      EXPECT_EQ(*CMyFun::Instance().Field(name), "v-" + name) << name;
      out.insert(name);
    }
  return out;
}

// An answer holding every field name, each with the value "v-<name>".
std::string FullAnswer(bool xml) {
  // XML answers put code, msg, type and status in head (i == 3 is status) and the rest in body, so
  // a key must read from both groups. JSON answers put a comma before every member but the first.
  std::string out = xml ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><head>" : "{";
  for (size_t i = 0; i < kRecordFields.size(); ++i) {
    const std::string& n = kRecordFields[i];
    if (xml) {
      out += "<" + n + ">v-" + n + "</" + n + ">";
      if (i == 3) out += "</head><body>";  // fields spread over two groups
    } else {
      out += (i ? ",\"" : "\"") + n + "\":\"v-" + n + "\"";
    }
  }
  return out + (xml ? "</body></response>" : "}");
}

class ServiceCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    // Two key pairs are written under two sections. The POST sender signs with the key section's
    // appKey and the socket sender with APPINFO's APPKEY; the appKey check after each call tells
    // them apart.
    WriteConfigValue("config.ini", "key", "appKey", "k-post");
    WriteConfigValue("config.ini", "key", "appSecret", "s-post");
    WriteConfigValue("config.ini", "APPINFO", "APPKEY", "k-socket");
    WriteConfigValue("config.ini", "APPINFO", "APPSECRET", "s-socket");
    // A service address with a path of its own, as deployments have.
    SetServiceAddress(sim.BaseUrl() + "/cams");
    ClearRecord();
  }
  bool Script(const std::string& path, int status, const std::string& body) {
    Json::Value a;
    a["path"] = "/cams" + path;
    a["status"] = status;
    a["body"] = body;
    // Each script serves a single request, so each call consumes exactly the answer scripted for
    // it.
    a["times"] = 1;
    return sim.Script(a);
  }
  // The simulator knows both apps, so signatures from either sender can be checked.
  simtest::AuthoritySim sim{{"--app", "k-post:s-post", "--app", "k-socket:s-socket"}};
};

struct CallCase {
  const char* path;
  // Marks calls whose request line is HTTP/1.0 and whose signing uses the APPINFO key. The others
  // use HTTP/1.1 and the key section's key.
  bool socket;
  std::function<ServiceAnswer()> call;
  Fields fields;  // as the simulator must have received them, in order
  FieldSet read;  // the answer record's fields the answer key takes
};

TEST_F(ServiceCallsTest, EveryCallSendsItsFieldsInOrderAndReadsItsAnswerKey) {
  const FieldSet downloadLike = {"code",     "msg",     "type",    "status", "lraInfo",
                                 "signCert", "encCert", "onlyNum", "tips"};
  // Each pair is a seal name and its image. HandleCert sends them as sealName1, sealImg1,
  // sealName2, sealImg2, ahead of its other fields.
  const std::vector<SealPair> seals = {{"公章", "SU1H"}, {"法人章", "SUIy"}};
  UnlockFields unlock;
  // Calls differ in what they send. The certApi calls send cspName as the Base64 of its UTF-8
  // bytes, while the ismpIssueApi and newApplyApi calls send it as given. UnlockResult does not
  // send reason as given, while the install result calls do.
  const std::vector<CallCase> cases = {
      {"/certApi/checkCert.xml",
       false,
       [] { return CheckCert("0A1B"); },
       {{"signCertSn", "0A1B"}},
       {"code", "msg", "type"}},
      {"/certApi/handleCert.xml",
       false,
       [&] { return HandleCert(seals, "0A1B", "2026-12-31", "ht", "HT0001", true, "dianju"); },
       {{"sealName1", "公章"},
        {"sealImg1", "SU1H"},
        {"sealName2", "法人章"},
        {"sealImg2", "SUIy"},
        {"signCertSn", "0A1B"},
        {"certNotAfter", "2026-12-31"},
        {"isMainLock", "true"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0001"},
        {"isFirst", "true"},
        {"sealType", "dianju"}},
       {"code", "msg", "type", "status", "url", "lraInfo", "signCert", "encCert", "onlyNum",
        "tips"}},
      // A key without seals: no pairs, isMainLock false, sealType empty.
      {"/certApi/handleCert.xml",
       false,
       [] { return HandleCert({}, "0A1B", "2026-12-31", "ht", "HT0001", false, ""); },
       {{"signCertSn", "0A1B"},
        {"certNotAfter", "2026-12-31"},
        {"isMainLock", "false"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0001"},
        {"isFirst", "false"},
        {"sealType", ""}},
       {"code", "msg", "type", "status", "url", "lraInfo", "signCert", "encCert", "onlyNum",
        "tips"}},
      {"/certApi/operateCert.xml",
       false,
       [] { return OperateCert("sign", "R1", "UkVR", kCspName); },
       {{"type", "sign"}, {"onlyNum", "R1"}, {"keyReq", "UkVR"}, {"cspName", kCspNameBase64}},
       downloadLike},
      {"/certApi/installResult.xml",
       false,
       [] { return InstallResult("R1", "success", "success"); },
       {{"onlyNum", "R1"}, {"result", "success"}, {"reason", "success"}},
       {"code", "msg"}},
      {"/certApi/checkPay.xml",
       false,
       [] { return CheckPay("R1"); },
       {{"onlyNum", "R1"}},
       {"code", "msg", "type", "status"}},
      {"/certApi/incomplete.xml",
       true,
       [] { return Incomplete("0A1B", "ht", "HT0001", "2026-12-31", "0A-1B-2C-3D-4E-5F"); },
       {{"signCertSn", "0A1B"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0001"},
        {"certNotAfter", "2026-12-31"},
        {"macAddress", "0A-1B-2C-3D-4E-5F"}},
       {"code", "msg", "type", "tip"}},
      {"/certApi/downloadCert.xml",
       false,
       [] { return DownloadCert("HT0001", kCspName, "UkVR", "123456"); },
       {{"ukeySn", "HT0001"},
        {"cspName", kCspNameBase64},
        {"keyReq", "UkVR"},
        {"license", "123456"}},
       downloadLike},
      {"/certApi/downloadSeal.xml",
       false,
       [] { return DownloadSeal("R1"); },
       {{"onlyNum", "R1"}},
       {"code", "msg", "sealName1", "sealName2", "sealName3", "sealName4", "sealName5", "seal1",
        "seal2", "seal3", "seal4", "seal5"}},
      {"/certApi/getCertType.xml",
       false,
       [] { return GetCertType("HT0001", "123456"); },
       {{"ukeySn", "HT0001"}, {"license", "123456"}},
       {"code", "msg", "certType", "tips"}},
      {"/unlockApi/certUnlockApply.xml",
       false,
       [] { return CertUnlockApply("0A1B", "ht", "HT0001", "2026-12-31"); },
       {{"signCertSn", "0A1B"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0001"},
        {"certNotAfter", "2026-12-31"}},
       {"code", "msg", "type", "status", "unlockNum", "phone", "url", "onlyNum"}},
      {"/unlockApi/checkPhone.xml",
       false,
       [] { return CheckPhone("L1", "13800138000"); },
       {{"onlyNum", "L1"}, {"phone", "13800138000"}},
       {"code", "msg", "type", "status", "SmsUniqued"}},
      {"/unlockApi/verify.xml",
       false,
       [] { return Verify("L1", "S9", "246810"); },
       {{"onlyNum", "L1"}, {"SmsUniqued", "S9"}, {"phoneCode", "246810"}},
       {"code", "msg", "type", "status", "unlockNum", "phone"}},
      {"/unlockApi/unlockInfoCheck.xml",
       false,
       [] { return UnlockInfoCheck("L1"); },
       {{"onlyNum", "L1"}},
       {"code", "msg", "type", "status", "url"}},
      {"/unlockApi/unlockResult.xml",
       false,
       [] { return UnlockResult("L1", "success_phone", "success"); },
       {{"onlyNum", "L1"}, {"result", "success_phone"}, {"reason", "c3VjY2Vzcw=="}},
       {"code", "msg"}},
      // The unlock set goes to the flow's own fields, not the record.
      {"/unlockApi/forgetPhone.xml",
       false,
       [&] { return ForgetPhone("L1", unlock); },
       {{"onlyNum", "L1"}},
       {}},
      {"/ismpIssueApi/issueCert",
       false,
       [] { return IssueCertSystem("HT0001", kCspName, "UkVR", "C1", "A1"); },
       {{"ukeySn", "HT0001"},
        {"cspName", kCspName},
        {"keyReq", "UkVR"},
        {"certId", "C1"},
        {"adminId", "A1"}},
       {"code", "msg", "lraInfo", "signCert", "encCert", "sealName1", "sealName2", "sealName3",
        "sealImg1", "sealImg2", "sealImg3"}},
      {"/ismpIssueApi/installResult",
       false,
       [] { return InstallResultSystem("C1", "fail", "安装证书失败", "A1"); },
       {{"certId", "C1"}, {"result", "fail"}, {"reason", "安装证书失败"}, {"adminId", "A1"}},
       {"code", "msg"}},
      {"/newApplyApi/issueCert",
       false,
       [] { return IssueCertNewApply("HT0001", kCspName, "UkVR", "D1", "U1", "Q1"); },
       {{"ukeySn", "HT0001"},
        {"cspName", kCspName},
        {"keyReq", "UkVR"},
        {"onlyNum", "D1"},
        {"uuid", "U1"},
        {"uniqueId", "Q1"}},
       {"code", "msg", "lraInfo", "signCert", "encCert", "entSeal", "frSeal", "frSign"}},
      {"/newApplyApi/installResult",
       false,
       [] { return InstallResultNewApply("D1", "U1", "success", "success"); },
       {{"onlyNum", "D1"}, {"uuid", "U1"}, {"result", "success"}, {"reason", "success"}},
       {"code", "msg"}},
      {"/newApplyApi/getCertType",
       false,
       [] { return GetCertTypeNewApply("U1", "D1"); },
       {{"uuid", "U1"}, {"onlyNum", "D1"}},
       {"code", "msg", "certType"}},
  };
  // Each call is expected to make one request, so the simulator's record index follows the case
  // index.
  int index = 0;
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.path);
    ClearRecord();
    // The path's suffix picks the answer format: .xml paths get XML and the others get JSON.
    bool xml = std::string_view(c.path).ends_with(".xml");
    ASSERT_TRUE(Script(c.path, 200, FullAnswer(xml)));
    ServiceAnswer answer = c.call();
    EXPECT_TRUE(answer.answered) << answer.text;

    // The sender, the path and the fields as they arrived.
    std::string raw = sim.Recorded(index);
    // The request line shows the /cams prefix from the service address and the sender, HTTP/1.0
    // for socket calls.
    std::string line =
        std::string("POST /cams") + c.path + (c.socket ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    EXPECT_EQ(raw.substr(0, line.size()), line);
    Json::Value recorded = sim.Requests()[index];
    // "ok" is the simulator's own check of the signing.
    EXPECT_EQ(recorded["signature"].asString(), "ok");
    Fields got;
    // The simulator records fields as [name, value] pairs in arrival order.
    for (const Json::Value& pair : recorded["fields"])
      got.emplace_back(pair[0].asString(), pair[1].asString());
    // The caller's fields first, then the four of the signing (their values
    // are the signing's own, checked by the simulator's verdict).
    ASSERT_EQ(got.size(), c.fields.size() + 4);
    Fields expected = c.fields;
    const char* added[] = {"appKey", "none", "time", "signature"};
    // The four added values are copied from what arrived, so this comparison checks only their
    // names and order.
    for (size_t i = 0; i < 4; ++i) expected.emplace_back(added[i], got[c.fields.size() + i].second);
    EXPECT_EQ(got, expected);
    // The first added field carries the app key.
    EXPECT_EQ(got[c.fields.size()].second, c.socket ? "k-socket" : "k-post");

    // ForgetPhone's empty set shows that its answer leaves the shared record untouched.
    EXPECT_EQ(FilledRecord(), c.read);
    ++index;
  }
  // forgetPhone reads every field of the unlock set.
  EXPECT_EQ(unlock.code, "v-code");
  EXPECT_EQ(unlock.SmsUniqued, "v-SmsUniqued");
  EXPECT_EQ(unlock.certType, "v-certType");
  EXPECT_EQ(unlock.unlockNum, "v-unlockNum");
}

TEST_F(ServiceCallsTest, ChineseFieldsGoOutInGbkAndCspNameAsUtf8Base64) {
  ASSERT_TRUE(Script("/newApplyApi/issueCert", 200, "{\"code\":\"200\"}"));
  ASSERT_TRUE(Script("/certApi/downloadCert.xml", 200, "<?xml version=\"1.0\"?><r><h/></r>"));
  // The new-apply call sends cspName as GBK text, while DownloadCert sends the Base64 of its UTF-8
  // bytes. The scripted answers are minimal because only the request bodies are checked.
  IssueCertNewApply("HT0001", "国密IC卡", "UkVR", "D1", "U1", "Q1");
  DownloadCert("HT0001", "国密IC卡", "UkVR", "123456");
  // The GBK bytes of 国密IC卡 (made with iconv(1)), as plain text in the form.
  EXPECT_EQ(
      sim.Recorded(0, "body").rfind("ukeySn=HT0001&cspName=\xB9\xFA\xC3\xDCIC\xBF\xA8&keyReq=", 0),
      0u);
  // rfind with position 0 returns 0 only when the body starts with the given text.
  EXPECT_EQ(sim.Recorded(1, "body").rfind("ukeySn=HT0001&cspName=5Zu95a+GSUPljaE=&keyReq=", 0), 0u);
}

// Seal pairs carry the seals' images: a renewal of a key with two seals of
// 200 KB each is signed and sent whole.
TEST_F(ServiceCallsTest, HandleCertCarriesLargeSealImages) {
  // Two such images make more than 400000 bytes of form.
  std::string image(200000, 'A');
  ServiceAnswer answer = HandleCert({{"公章", image}, {"法人章", image}}, "0A1B", "2026-12-31",
                                    "ht", "HT0001", false, "dianju");
  EXPECT_TRUE(answer.Succeeded()) << answer.text;
  Json::Value recorded = sim.Requests()[0];
  EXPECT_EQ(recorded["signature"].asString(), "ok");
  // Fields arrive as sealName1, sealImg1, sealName2, sealImg2, so indexes 1 and 3 are the two
  // images, each received at full length.
  EXPECT_EQ(recorded["fields"][1][1].asString().size(), image.size());
  EXPECT_EQ(recorded["fields"][3][1].asString(), image);
}

TEST_F(ServiceCallsTest, MissingAnswersGiveTheCallsText) {
  // Each case makes one call fail to get a usable answer: a 404 status, a byte-order mark or blank
  // line ahead of the XML prolog, a JSON answer without code, or markup sent to a JSON call. Each
  // call gives its own missingText.
  struct Case {
    const char* name;
    const char* path;
    int status;
    std::string body;
    bool bom;
    std::function<ServiceAnswer()> call;
    const char* missing;
  } cases[] = {
      {"404 on an XML call", "/certApi/checkCert.xml", 404, "<?xml version=\"1.0\"?>", false,
       [] { return CheckCert("0A1B"); },
       "系统未返回正常的检测证书请求结果，可能原因：网络是否正常！"},
      {"byte-order mark before <?xml", "/unlockApi/verify.xml", 200,
       "<?xml version=\"1.0\"?><r><h><code>200</code></h></r>", true,
       [] { return Verify("L1", "S9", "246810"); },
       "系统未返回正常的检查手机号请求结果，可能原因：网络是否正常！"},
      {"blank line before <?xml", "/certApi/operateCert.xml", 200,
       "\n<?xml version=\"1.0\"?><r><h><code>200</code></h></r>", false,
       [] { return OperateCert("sign", "R1", "UkVR", "x"); },
       "系统未返回正常的证书延期操作请求结果！"},
      {"404 on a JSON call", "/newApplyApi/getCertType", 404, "{\"code\":\"200\"}", false,
       [] { return GetCertTypeNewApply("U1", "D1"); },
       "错误消息：系统未返回正常的证书检测结果，可能原因：网络是否正常！"},
      {"JSON without code", "/ismpIssueApi/issueCert", 200, "{\"msg\":\"ok\"}", false,
       [] { return IssueCertSystem("K", "c", "r", "C1", "A1"); },
       "系统未返回正常的证书操作请求结果！"},
      {"XML answer to a JSON call", "/newApplyApi/issueCert", 200, "<html>busy</html>", false,
       [] { return IssueCertNewApply("K", "c", "r", "D1", "U1", "Q1"); },
       "系统未返回正常操作的请求数据"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecord();
    ASSERT_TRUE(Script(c.path, c.status, c.body));
    // The byte-order mark is injected through the simulator's faults endpoint, for one request to
    // the same path, rather than written into the scripted body.
    if (c.bom) {
      Json::Value fault;
      fault["path"] = std::string("/cams") + c.path;
      fault["bom"] = true;
      fault["times"] = 1;
      ASSERT_EQ(sim.PostAdmin("faults", fault).status, 200);
    }
    ServiceAnswer answer = c.call();
    EXPECT_FALSE(answer.answered) << answer.text;
    EXPECT_FALSE(answer.Succeeded());
    EXPECT_EQ(answer.missingText, c.missing);
    // A missing answer fills no field of the record.
    EXPECT_EQ(FilledRecord(), FieldSet{});
  }
}

TEST_F(ServiceCallsTest, JsonFailureWithOnlyCodeAndMsgIsAFailure) {
  CMyFun::Instance().lraInfo = "stale";
  CMyFun::Instance().entSeal = "stale";
  ASSERT_TRUE(Script("/newApplyApi/issueCert", 200, "{\"code\":\"4005\",\"msg\":\"下载码无效\"}"));
  ServiceAnswer answer = IssueCertNewApply("HT0001", "c", "UkVR", "D1", "U1", "Q1");
  // An answer that parses counts as answered even when its code reports a failure, and Succeeded
  // is then false.
  EXPECT_TRUE(answer.answered);
  EXPECT_FALSE(answer.Succeeded());
  EXPECT_EQ(CMyFun::Instance().code, "4005");
  EXPECT_EQ(CMyFun::Instance().msg, "下载码无效");
  // Absent members read as empty: nothing of an earlier answer survives.
  EXPECT_EQ(CMyFun::Instance().lraInfo, "");
  EXPECT_EQ(CMyFun::Instance().entSeal, "");
}

// Against the simulator's world rather than scripts: an unknown download
// code is refused in the JSON family and read as such.
TEST_F(ServiceCallsTest, TheServiceRefusalIsReadFromTheAnswer) {
  ServiceAnswer answer = GetCertTypeNewApply("U-none", "D-none");
  EXPECT_TRUE(answer.answered) << answer.text;
  // Without a world the simulator answers every call with a plain success.
  EXPECT_TRUE(answer.Succeeded());
  // The scenario registers the k-post app, a holder with certType SM2, and an application with
  // certType RSA found by uuid U1 and onlyNum D1.
  Json::Value scenario;
  scenario["apps"][0]["appKey"] = "k-post";
  scenario["apps"][0]["appSecret"] = "s-post";
  scenario["holders"][0]["id"] = "h";
  scenario["holders"][0]["certType"] = "SM2";
  scenario["holders"][0]["ukeySn"] = "HT0001";
  scenario["applications"][0]["uuid"] = "U1";
  scenario["applications"][0]["onlyNum"] = "D1";
  scenario["applications"][0]["uniqueId"] = "Q1";
  scenario["applications"][0]["holder"] = "h";
  scenario["applications"][0]["certType"] = "RSA";
  ASSERT_TRUE(sim.LoadScenario(scenario));
  // A wrong onlyNum still gets an answer, with code 4005.
  answer = GetCertTypeNewApply("U1", "D-wrong");
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(CMyFun::Instance().code, "4005");
  answer = GetCertTypeNewApply("U1", "D1");
  EXPECT_TRUE(answer.Succeeded()) << answer.text;
  // The expected RSA is the application's certType, not the holder's SM2.
  EXPECT_EQ(CMyFun::Instance().certType, "RSA");
}

}  // namespace
