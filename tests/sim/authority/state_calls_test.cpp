// The service calls answered from the simulator's state, one table per call
// family: each table walks a business through the state machine with
// signed requests built here, checking every answer's code and fields.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "tests/sim/authority/service_calls.h"
#include "tests/sim/authority/sim_process.h"

namespace {

using simtest::Fields;
using simtest::Step;

// The world every test starts from, loaded by SetUp through the admin "scenario" call. Orders,
// licenses, issues, applications and unlocks name their holder by the holder's "id", and the tests
// send the same serials, key numbers, codes and phone numbers given here. Because each TEST_F
// builds a new fixture and so a new AuthoritySim process, only the steps within one test build on
// each other's state.
constexpr char kScenario[] = R"({
  "holders": [
    {"id": "company", "certType": "SM2", "subject": "C=CN,O=奥瓦测试公司,CN=奥瓦测试公司",
     "ukeySn": "HT0001", "ukeyType": "ht", "signCertSn": "0A1B", "certNotAfter": "2025-12-31",
     "phone": "13800138000",
     "seals": [{"name": "企业公章", "kind": "company"}, {"name": "法人代表印鉴", "kind": "legal"},
               {"name": "法人代表签名", "kind": "signature"}]},
    {"id": "person", "certType": "RSA", "subject": "C=CN,CN=李四", "ukeySn": "HT0002"},
    {"id": "newcomer", "certType": "SM2", "subject": "C=CN,CN=王五"},
    {"id": "rsa-new", "certType": "RSA", "subject": "C=CN,O=奥瓦测试公司,CN=赵六",
     "seals": [{"name": "企业公章", "kind": "company"}]},
    {"id": "uploader", "certType": "SM2", "subject": "C=CN,CN=孙七", "ukeySn": "HT0003",
     "signCertSn": "77", "phone": "13900139000"},
    {"id": "caller", "certType": "SM2", "subject": "C=CN,CN=周八", "ukeySn": "HT0004",
     "signCertSn": "88"}
  ],
  "orders": [
    {"onlyNum": "R1", "holder": "company", "type": "sign", "pay": true, "amount": "300.00",
     "tip": "您的证书即将到期", "askSeals": true, "format": true},
    {"onlyNum": "R2", "holder": "person", "type": "postpone"}
  ],
  "licenses": [
    {"license": "123456", "holder": "newcomer"},
    {"license": "654321", "holder": "rsa-new", "twoStep": true, "seals": true, "format": true}
  ],
  "issues": [
    {"certId": "C1", "adminId": "A1", "holder": "newcomer", "certType": "SM2", "issueType": "update"},
    {"certId": "C2", "adminId": "A2", "holder": "person", "certType": "RSA", "issueType": "postpone"}
  ],
  "applications": [
    {"uuid": "U1", "onlyNum": "D1", "uniqueId": "Q1", "holder": "company", "certType": "SM2"}
  ],
  "unlocks": [
    {"onlyNum": "L1", "holder": "company", "mode": "phone", "smsCode": "246810", "unlockNum": "135790"},
    {"onlyNum": "L2", "holder": "uploader", "mode": "upload", "unlockNum": "112233"},
    {"onlyNum": "L3", "holder": "caller", "mode": "unlock", "unlockNum": "445566",
     "forgetPhone": "unlock"}
  ]
})";

// A self-signed RSA certificate standing for the certificate a holder has now.
std::string CurrentCertificate(EVP_PKEY* key) {
  X509* x = X509_new();
  // The serial 0x0C is the one the steps for holder "person" send as signCertSn "0C".
  ASN1_INTEGER_set(X509_get_serialNumber(x), 0x0C);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  // The certificate is valid from now for 86400 seconds, one day.
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Li Si"), -1, -1, 0);
  // Issuer and subject are the same name and the certificate is signed with its own key, so it is
  // self-signed.
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_sign(x, key, EVP_sha256());
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the DER buffer itself, which is why it is released with
  // OPENSSL_free and not delete.
  int n = i2d_X509(x, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  X509_free(x);
  // The holder entry takes the certificate as Base64 of its DER bytes.
  return simtest::Base64(out);
}

// Members are built in declaration order. So sim has started its process before run is given a
// reference to it. The key and secret handed to run are the app credentials that SetUp registers
// with SetApp, so every signed step matches them.
class StateCalls : public testing::Test {
 protected:
  // SetApp comes before the scenario load, and both come before any step. A failed ASSERT here
  // ends the test before its body runs.
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(sim.SetApp("k1", "s1"));
    Json::Value scenario;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    // The size minus one leaves out the array's terminating NUL, which is not part of the JSON
    // text.
    ASSERT_TRUE(reader->parse(kScenario, kScenario + sizeof kScenario - 1, &scenario, &errors))
        << errors;
    // personKey lives as long as the fixture and is the key inside holder "person"'s certificate.
    personKey = simtest::NewRsaKey(1024);
    // holders[1] is the "person" entry. Its signCert is set here because the certificate is made
    // at run time.
    scenario["holders"][1]["signCert"] = CurrentCertificate(personKey.get());
    // PostAdmin is used instead of LoadScenario so that a refusal's body appears in the failure
    // message.
    simtest::Reply r = sim.PostAdmin("scenario", scenario);
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // Returns the first element whose member `key` reads as `value`. When none matches it returns a
  // null Json::Value, so a later member lookup reads as null and compares as an empty string.
  Json::Value Find(const Json::Value& list, const char* key, const std::string& value) {
    for (const Json::Value& item : list)
      if (item[key].asString() == value) return item;
    return Json::Value();
  }

  simtest::AuthoritySim sim;
  simtest::Key personKey;
  // Steps given to Run are: name, path, fields, expected code, and optionally expected answer
  // fields. As used below, answered fields can be read back through Vars() and placed in later
  // steps as "{name}".
  simtest::StepRunner run{sim, "k1", "s1"};
};

// Order R1 of holder "company" goes through the steps in the state machine's order. First comes
// the tip on a first attempt, then the seals (askSeals), then payment (pay), then issue, then the
// install report. Holder "person"'s postpone order R2 follows at the end.
TEST_F(StateCalls, CertificateCheckAndRenewal) {
  simtest::Key key = simtest::NewSm2Key();
  std::string record = simtest::Sm2Record(key.get());
  // Cuts the decoded key record to its first 131 bytes and re-encodes it, so the only fault is the
  // length, which is refused with 4003.
  std::string shortRecord = simtest::Base64(simtest::FromBase64(record).substr(0, 131));
  // An RSA PKCS#10 request sent for "company", an SM2 holder, which the simulator refuses with
  // 4010.
  std::string rsaRequest = simtest::Pkcs10(simtest::NewRsaKey(1024).get());
  // These match holder "company" in kScenario. The variants below change fields by position: index
  // 4 is ukeySn, 5 is isFirst, 6 is sealType. Reordering this list would change which field they
  // alter.
  const Fields handle = {{"signCertSn", "0A1B"}, {"certNotAfter", "2025-12-31"},
                         {"isMainLock", "true"}, {"ukeyType", "ht"},
                         {"ukeySn", "HT0001"},   {"isFirst", "false"},
                         {"sealType", "dianju"}};
  Fields first = handle;
  // isFirst "true" is what makes the first handleCert step answer with R1's tip.
  first[5].second = "true";
  Fields noSealType = handle;
  // With isMainLock still "true", an empty sealType is refused.
  noSealType[6].second = "";
  Fields otherKey = handle;
  // A ukeySn other than the holder's HT0001 is refused even with the right serial.
  otherKey[4].second = "HT9999";
  // Fields for operateCert on order R1. `type` must equal the order's type ("sign"), and `req` is
  // the key record or request under test.
  auto operate = [](const std::string& type, const std::string& req) {
    return Fields{{"type", type}, {"onlyNum", "R1"}, {"keyReq", req}, {"cspName", "SFRTSUM="}};
  };
  const std::string base = "/cams/certApi/";
  // Refusals are mixed in between the accepted steps. A refused step must not move R1 on: for
  // example, the seal step without its image comes between "seals asked for" and "payment", and
  // the payment still follows. The colon form "0a:1b" of the serial, in lower case, finds the same
  // certificate as "0A1B".
  run.Run({
      {"unknown certificate", "/cams/certApi/checkCert.xml", {{"signCertSn", "FFFF"}}, "4001"},
      {"no serial", "/cams/certApi/checkCert.xml", {}, "4004"},
      {"serial written with colons",
       "/cams/certApi/checkCert.xml",
       {{"signCertSn", "0a:1b"}},
       "200",
       {{"type", "normal"}}},
      {"an open renewal is incomplete",
       "/cams/certApi/incomplete.xml",
       {{"signCertSn", "0A1B"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0001"},
        {"certNotAfter", "2025-12-31"},
        {"macAddress", "52-54-00-12-34-56"}},
       "200",
       {{"type", "tip"}, {"tip", "certPostpone"}}},
      {"first attempt: the tip",
       "/cams/certApi/handleCert.xml",
       first,
       "200",
       {{"type", "tip"}, {"msg", "您的证书即将到期"}, {"onlyNum", "R1"}}},
      {"then the seals are asked for",
       "/cams/certApi/handleCert.xml",
       handle,
       "200",
       {{"type", "seal"}}},
      {"a seal name without its image", "/cams/certApi/handleCert.xml",
       [&] {
         Fields f = handle;
         // The seal name alone, with no image field for it, makes the whole handleCert refused
         // with 4003.
         f.insert(f.begin(), {"sealName1", "企业公章"});
         return f;
       }(),
       "4003"},
      {"asked once: then the payment",
       "/cams/certApi/handleCert.xml",
       handle,
       "200",
       {{"type", "pay"}, {"onlyNum", "R1"}, {"url", "~/cams/pages/pay.html?onlyNum=R1"}}},
      {"isMainLock without a seal type", "/cams/certApi/handleCert.xml", noSealType, "4003"},
      {"another key's serial", "/cams/certApi/handleCert.xml", otherKey, "4003"},
      {"not yet paid", "/cams/certApi/checkPay.xml", {{"onlyNum", "R1"}}, "200", {{"status", "0"}}},
      {"no issue before the payment", "/cams/certApi/operateCert.xml", operate("sign", record),
       "4006"},
      {"unknown order", "/cams/certApi/checkPay.xml", {{"onlyNum", "R404"}}, "4002"},
  });
  // Pays R1 through the simulated payment page, a plain unsigned POST. It sits between the two
  // runs because checkPay turns from status 0 to 1 only after it.
  ASSERT_EQ(simtest::Call(sim.Port(), "POST", "/cams/pages/pay", "onlyNum=R1").status, 200);
  // After payment, handleCert answers the re-key step with tips "format" because R1 has format
  // set. Only a well-formed SM2 record of R1's type is issued. The install report is accepted once
  // and a repeat gets 4009. The replaced serial 0A1B is then unknown.
  run.Run({
      {"paid", "/cams/certApi/checkPay.xml", {{"onlyNum", "R1"}}, "200", {{"status", "1"}}},
      {"paid: the re-key renewal",
       "/cams/certApi/handleCert.xml",
       handle,
       "200",
       {{"type", "sign"}, {"status", "0"}, {"onlyNum", "R1"}, {"tips", "format"}}},
      {"no install result before an issue",
       "/cams/certApi/installResult.xml",
       {{"onlyNum", "R1"}, {"result", "success"}, {"reason", "success"}},
       "4006"},
      {"a 131-byte key record", "/cams/certApi/operateCert.xml", operate("sign", shortRecord),
       "4003"},
      {"a key record that is not Base64", "/cams/certApi/operateCert.xml",
       operate("sign", "不是请求"), "4003"},
      {"an RSA request for an SM2 holder", "/cams/certApi/operateCert.xml",
       operate("sign", rsaRequest), "4010"},
      {"the order's type differs", "/cams/certApi/operateCert.xml", operate("recover", record),
       "4003"},
      {"issued",
       "/cams/certApi/operateCert.xml",
       operate("sign", record),
       "200",
       {{"type", "sign"},
        {"status", "1"},
        {"signCert", "*"},
        {"encCert", "*"},
        {"lraInfo", "*"},
        {"onlyNum", "R1"}}},
      {"a result that is neither",
       "/cams/certApi/installResult.xml",
       {{"onlyNum", "R1"}, {"result", "maybe"}, {"reason", "x"}},
       "4003"},
      {"installed",
       "/cams/certApi/installResult.xml",
       {{"onlyNum", "R1"}, {"result", "success"}, {"reason", "success"}},
       "200"},
      {"reported twice",
       "/cams/certApi/installResult.xml",
       {{"onlyNum", "R1"}, {"result", "success"}, {"reason", "success"}},
       "4009"},
      {"the old certificate is gone",
       "/cams/certApi/checkCert.xml",
       {{"signCertSn", "0A1B"}},
       "4001"},
      {"report for an unknown order",
       "/cams/certApi/installResult.xml",
       {{"onlyNum", "R404"}, {"result", "fail"}, {"reason", "x"}},
       "4002"},
  });
  // Nothing of the refused requests was kept: one accepted report, the new
  // certificate is the holder's, the order is done and paid once.
  Json::Value state = sim.State();
  // Checks the state after the run: R1 done, company's signCertSn replaced by the issued serial,
  // and one payment recorded.
  Json::Value order = Find(state["orders"], "onlyNum", "R1");
  EXPECT_EQ(order["status"].asString(), "done");
  EXPECT_EQ(Find(state["holders"], "id", "company")["signCertSn"].asString(),
            order["issued"]["serial"].asString());
  EXPECT_EQ(state["payments"].size(), 1u);
  int accepted = 0;
  // asBool adds 0 or 1. Of the install reports posted above for R1 and R404, only the "installed"
  // step may have been accepted.
  for (const Json::Value& r : state["installResults"]) accepted += r["accepted"].asBool();
  EXPECT_EQ(accepted, 1);
  // The serial taken from the state now checks. With no open order, incomplete answers "handle"
  // instead of a renewal tip.
  run.Run({{"the new certificate checks",
            "/cams/certApi/checkCert.xml",
            {{"signCertSn", order["issued"]["serial"].asString()}},
            "200"},
           {"nothing left to do",
            "/cams/certApi/incomplete.xml",
            {{"signCertSn", order["issued"]["serial"].asString()}, {"ukeySn", "HT0001"}},
            "200",
            {{"type", "handle"}}}});

  // A prepared renewal keeps the holder's key and is answered at once.
  Fields person = {{"signCertSn", "0C"}, {"certNotAfter", "2026-01-01"}, {"isMainLock", "false"},
                   {"ukeyType", "ht"},   {"ukeySn", "HT0002"},           {"isFirst", "true"},
                   {"sealType", ""}};
  // The path has no "/cams" prefix. Serial "0C" and HT0002 pick holder "person" and its postpone
  // order R2, which is answered with certificates in one call because the key is kept.
  run.Run({{"prepared renewal",
            "/certApi/handleCert.xml",
            person,
            "200",
            {{"type", "postpone"},
             {"status", "1"},
             {"signCert", "*"},
             {"encCert", "*"},
             {"lraInfo", "*"}}}});
  // The signCert value kept from the last answer is over 512 characters, so a whole encoded
  // certificate came back rather than a short value.
  EXPECT_GT(run.Vars()["signCert"].size(), 512u);
}

// Three issuing families in one run: license codes (getCertType, downloadCert, operateCert,
// downloadSeal), system issues by certId and adminId, and online applications by uuid and onlyNum.
// The state checks at the end read what the run left.
TEST_F(StateCalls, DownloadAndIssue) {
  simtest::Key sm2 = simtest::NewSm2Key(), rsa = simtest::NewRsaKey(1024);
  // Two forms of a record from the same SM2 key: `record` for download and application steps,
  // `renewal` for the system issue of update C1.
  std::string record = simtest::Sm2Record(sm2.get()), renewal = simtest::Sm2Record(sm2.get(), true);
  std::string request = simtest::Pkcs10(rsa.get());
  // cspName travels as Base64. The "cspName not Base64" step shows that a plain text value is
  // refused with 4003.
  std::string csp = simtest::Base64("HaiTai Cryptographic Service Provider 20050");
  // License 123456 belongs to SM2 holder "newcomer": an RSA request gets 4010, one download issues
  // at once, and the code is then used up (4005). License 654321 is two-step, so the certificate
  // comes from operateCert and the seals only after it. Holder "rsa-new" has a single seal, so
  // sealName2 is empty. Issue C1 belongs to adminId A1, so A2 gets 4011. Postpone C2 refuses a
  // PKCS#10 request but accepts "111". Application U1 delivers company's three seals.
  run.Run({
      {"unknown code",
       "/certApi/getCertType.xml",
       {{"ukeySn", "K9"}, {"license", "000000"}},
       "4005"},
      {"type of a code",
       "/certApi/getCertType.xml",
       {{"ukeySn", "K9"}, {"license", "123456"}},
       "200",
       {{"certType", "SM2"}, {"tips", ""}}},
      {"the wrong algorithm",
       "/certApi/downloadCert.xml",
       {{"ukeySn", "K9"}, {"cspName", csp}, {"keyReq", request}, {"license", "123456"}},
       "4010"},
      {"cspName not Base64",
       "/certApi/downloadCert.xml",
       {{"ukeySn", "K9"}, {"cspName", "国密"}, {"keyReq", record}, {"license", "123456"}},
       "4003"},
      {"downloaded at once",
       "/certApi/downloadCert.xml",
       {{"ukeySn", "K9"}, {"cspName", csp}, {"keyReq", record}, {"license", "123456"}},
       "200",
       {{"status", "1"}, {"signCert", "*"}, {"lraInfo", "*"}, {"onlyNum", "*"}, {"tips", ""}}},
      {"no seals for it", "/certApi/downloadSeal.xml", {{"onlyNum", "{onlyNum}"}}, "4006"},
      {"installed",
       "/certApi/installResult.xml",
       {{"onlyNum", "{onlyNum}"}, {"result", "success"}, {"reason", "success"}},
       "200"},
      {"the code is used up",
       "/certApi/getCertType.xml",
       {{"ukeySn", "K9"}, {"license", "123456"}},
       "4005"},
      {"format first",
       "/certApi/getCertType.xml",
       {{"ukeySn", "K8"}, {"license", "654321"}},
       "200",
       {{"certType", "RSA"}, {"tips", "format"}}},
      {"two steps: no certificate yet",
       "/certApi/downloadCert.xml",
       {{"ukeySn", "K8"}, {"cspName", csp}, {"keyReq", request}, {"license", "654321"}},
       "200",
       {{"status", "0"}, {"type", "sign"}, {"onlyNum", "*"}, {"tips", "seal"}, {"signCert", ""}}},
      {"no seals before the issue",
       "/certApi/downloadSeal.xml",
       {{"onlyNum", "{onlyNum}"}},
       "4006"},
      {"issued in the second step",
       "/certApi/operateCert.xml",
       {{"type", "sign"}, {"onlyNum", "{onlyNum}"}, {"keyReq", request}, {"cspName", csp}},
       "200",
       {{"status", "1"}, {"signCert", "*"}, {"lraInfo", "*"}}},
      {"seals delivered",
       "/certApi/downloadSeal.xml",
       {{"onlyNum", "{onlyNum}"}},
       "200",
       {{"sealName1", "企业公章"}, {"seal1", "~iVBORw0KGgo"}, {"sealName2", ""}}},
      {"another key with the code",
       "/certApi/getCertType.xml",
       {{"ukeySn", "K7"}, {"license", "654321"}},
       "4003"},

      {"the wrong operator",
       "/ismpIssueApi/issueCert",
       {{"ukeySn", "K9"},
        {"cspName", "国密IC卡"},
        {"keyReq", renewal},
        {"certId", "C1"},
        {"adminId", "A2"}},
       "4011"},
      {"unknown record",
       "/ismpIssueApi/issueCert",
       {{"ukeySn", "K9"},
        {"cspName", "国密IC卡"},
        {"keyReq", renewal},
        {"certId", "C9"},
        {"adminId", "A1"}},
       "4002"},
      {"system issue of an update",
       "/ismpIssueApi/issueCert",
       {{"ukeySn", "K9"},
        {"cspName", "国密IC卡"},
        {"keyReq", renewal},
        {"certId", "C1"},
        {"adminId", "A1"}},
       "200",
       {{"signCert", "*"}, {"encCert", "*"}, {"lraInfo", "*"}, {"sealName1", ""}}},
      {"reported",
       "/ismpIssueApi/installResult",
       {{"certId", "C1"}, {"result", "success"}, {"reason", "success"}, {"adminId", "A1"}},
       "200"},
      {"reported twice",
       "/ismpIssueApi/installResult",
       {{"certId", "C1"}, {"result", "fail"}, {"reason", "x"}, {"adminId", "A1"}},
       "4009"},
      {"issued already",
       "/ismpIssueApi/issueCert",
       {{"ukeySn", "K9"},
        {"cspName", "国密IC卡"},
        {"keyReq", renewal},
        {"certId", "C1"},
        {"adminId", "A1"}},
       "4006"},
      {"a postpone without a request",
       "/ismpIssueApi/issueCert",
       {{"ukeySn", "HT0002"},
        {"cspName", "HaiTai"},
        {"keyReq", request},
        {"certId", "C2"},
        {"adminId", "A2"}},
       "4003"},
      {"a postpone keeps the key",
       "/ismpIssueApi/issueCert",
       {{"ukeySn", "HT0002"},
        {"cspName", "HaiTai"},
        {"keyReq", "111"},
        {"certId", "C2"},
        {"adminId", "A2"}},
       "200",
       {{"signCert", "*"}}},

      {"the wrong download code",
       "/newApplyApi/getCertType",
       {{"uuid", "U1"}, {"onlyNum", "D2"}},
       "4005"},
      {"type of an application",
       "/newApplyApi/getCertType",
       {{"uuid", "U1"}, {"onlyNum", "D1"}},
       "200",
       {{"certType", "SM2"}}},
      {"another application's identifier",
       "/newApplyApi/issueCert",
       {{"ukeySn", "K6"},
        {"cspName", "国密IC卡"},
        {"keyReq", record},
        {"onlyNum", "D1"},
        {"uuid", "U1"},
        {"uniqueId", "Q2"}},
       "4003"},
      {"online application issued with its seals",
       "/newApplyApi/issueCert",
       {{"ukeySn", "K6"},
        {"cspName", "国密IC卡"},
        {"keyReq", record},
        {"onlyNum", "D1"},
        {"uuid", "U1"},
        {"uniqueId", "Q1"}},
       "200",
       {{"lraInfo", "*"}, {"entSeal", "~iVBOR"}, {"frSeal", "~iVBOR"}, {"frSign", "~iVBOR"}}},
      {"its failure reported",
       "/newApplyApi/installResult",
       {{"onlyNum", "D1"}, {"uuid", "U1"}, {"result", "fail"}, {"reason", "证书新办安装证书失败"}},
       "200"},
      {"and not twice",
       "/newApplyApi/installResult",
       {{"onlyNum", "D1"}, {"uuid", "U1"}, {"result", "success"}, {"reason", "success"}},
       "4009"},
  });
  Json::Value state = sim.State();
  // The first install report for U1 was a failure, and the success report after it was refused, so
  // U1 stays failed. C1 is done. Newcomer's key number is K9, from the download.
  EXPECT_EQ(Find(state["applications"], "uuid", "U1")["status"].asString(), "failed");
  EXPECT_EQ(Find(state["issues"], "certId", "C1")["status"].asString(), "done");
  EXPECT_EQ(Find(state["holders"], "id", "newcomer")["ukeySn"].asString(), "K9");
}

TEST_F(StateCalls, UnlockAndPinRecovery) {
  // Unlock reasons travel Base64-encoded. The result must be one of the known forms and the reason
  // must agree with it.
  auto reason = [](const char* word) { return simtest::Base64(word); };
  // Unlock L1 (phone mode) needs the reserved mobile number, then the SMS code, which works once.
  // Failed resets may be reported more than once, but a success only once. L2 (upload) keeps
  // asking for documents. L3 has no unlock number until it is activated. certNotAfter is sent here
  // as 20251231 against the scenario's 2025-12-31 and still matches.
  run.Run({
      {"no request for this holder",
       "/unlockApi/certUnlockApply.xml",
       {{"signCertSn", "0C"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0002"},
        {"certNotAfter", "20260101"}},
       "4012"},
      {"by SMS",
       "/unlockApi/certUnlockApply.xml",
       {{"signCertSn", "0A1B"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0001"},
        {"certNotAfter", "20251231"}},
       "200",
       {{"type", "phone"}, {"status", "0"}, {"phone", "13800138000"}, {"onlyNum", "L1"}}},
      {"not the reserved number",
       "/unlockApi/checkPhone.xml",
       {{"onlyNum", "L1"}, {"phone", "13800138001"}},
       "4007"},
      {"not a mobile number",
       "/unlockApi/checkPhone.xml",
       {{"onlyNum", "L1"}, {"phone", "138"}},
       "4003"},
      {"SMS sent",
       "/unlockApi/checkPhone.xml",
       {{"onlyNum", "L1"}, {"phone", "13800138000"}},
       "200",
       {{"type", "verify"}, {"SmsUniqued", "*"}}},
      {"a wrong code",
       "/unlockApi/verify.xml",
       {{"onlyNum", "L1"}, {"SmsUniqued", "{SmsUniqued}"}, {"phoneCode", "111111"}},
       "4008"},
      {"an unknown SMS",
       "/unlockApi/verify.xml",
       {{"onlyNum", "L1"}, {"SmsUniqued", "SMS0"}, {"phoneCode", "246810"}},
       "4008"},
      {"verified",
       "/unlockApi/verify.xml",
       {{"onlyNum", "L1"}, {"SmsUniqued", "{SmsUniqued}"}, {"phoneCode", "246810"}},
       "200",
       {{"unlockNum", "135790"}, {"phone", "13800138000"}}},
      {"a code serves once",
       "/unlockApi/verify.xml",
       {{"onlyNum", "L1"}, {"SmsUniqued", "{SmsUniqued}"}, {"phoneCode", "246810"}},
       "4008"},
      {"admitted",
       "/unlockApi/unlockInfoCheck.xml",
       {{"onlyNum", "L1"}},
       "200",
       {{"type", "unlock"}, {"status", "0"}}},
      {"a result of no known form",
       "/unlockApi/unlockResult.xml",
       {{"onlyNum", "L1"}, {"result", "success"}, {"reason", reason("success")}},
       "4003"},
      {"a reason that is not the result's",
       "/unlockApi/unlockResult.xml",
       {{"onlyNum", "L1"}, {"result", "success_phone"}, {"reason", reason("fail")}},
       "4003"},
      {"a failed reset",
       "/unlockApi/unlockResult.xml",
       {{"onlyNum", "L1"}, {"result", "fail_phone"}, {"reason", reason("fail")}},
       "200"},
      {"and again",
       "/unlockApi/unlockResult.xml",
       {{"onlyNum", "L1"}, {"result", "fail_phone"}, {"reason", reason("fail")}},
       "200"},
      {"reset",
       "/unlockApi/unlockResult.xml",
       {{"onlyNum", "L1"}, {"result", "success_phone"}, {"reason", reason("success")}},
       "200"},
      {"reset reported once",
       "/unlockApi/unlockResult.xml",
       {{"onlyNum", "L1"}, {"result", "success_phone"}, {"reason", reason("success")}},
       "4009"},

      {"documents wanted",
       "/unlockApi/certUnlockApply.xml",
       {{"signCertSn", "77"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0003"},
        {"certNotAfter", "20260101"}},
       "200",
       {{"type", "upload"}, {"status", "0"}, {"url", "~/pages/upload.html?onlyNum=L2"}}},
      {"still wanted",
       "/unlockApi/unlockInfoCheck.xml",
       {{"onlyNum", "L2"}},
       "200",
       {{"type", "upload"}}},

      {"a code not yet activated",
       "/unlockApi/certUnlockApply.xml",
       {{"signCertSn", "88"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0004"},
        {"certNotAfter", "20260101"}},
       "200",
       {{"type", "code"}, {"onlyNum", "L3"}, {"unlockNum", ""}}},
      {"not admitted yet",
       "/unlockApi/unlockInfoCheck.xml",
       {{"onlyNum", "L3"}},
       "200",
       {{"type", "unlock"}, {"status", "1"}}},
      {"phone changed: the code",
       "/unlockApi/forgetPhone.xml",
       {{"onlyNum", "L3"}},
       "200",
       {{"type", "unlock"}, {"onlyNum", "L3"}}},
      {"unknown request", "/unlockApi/forgetPhone.xml", {{"onlyNum", "L9"}}, "4012"},
  });
  // The documents uploaded on the page activate the code.
  std::string boundary = "----orvatest";
  // One text part with onlyNum L2 and one file part. Each part starts with "--" plus the boundary,
  // and the closing delimiter adds a trailing "--".
  std::string body =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"onlyNum\"\r\n\r\nL2\r\n--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"申请表.pdf\"\r\n"
      "Content-Type: application/pdf\r\n\r\n%PDF-1.4 form\r\n--" +
      boundary + "--\r\n";
  // Exchange sends the request exactly as written, so the multipart Content-Type header with its
  // boundary can be set. Content-Length counts the body bytes.
  simtest::Reply r = simtest::Exchange(
      sim.Port(),
      "POST /pages/upload HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=" + boundary +
          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(r.status, 200) << r.body;
  // An activate body without onlyNum is refused with 400.
  EXPECT_EQ(sim.PostAdmin("activate", Json::Value(Json::objectValue)).status, 400);
  Json::Value activate;
  activate["onlyNum"] = "L3";
  // Admin activation of L3 stands for customer service. It gives L3 the unlock number 445566 from
  // the scenario.
  EXPECT_EQ(sim.PostAdmin("activate", activate).status, 200);
  // After the upload, L2 is admitted. L3's apply now answers with its unlock number.
  run.Run({
      {"uploaded: admitted",
       "/unlockApi/unlockInfoCheck.xml",
       {{"onlyNum", "L2"}},
       "200",
       {{"type", "unlock"}, {"status", "0"}}},
      {"activated by the customer service",
       "/unlockApi/certUnlockApply.xml",
       {{"signCertSn", "88"},
        {"ukeyType", "ht"},
        {"ukeySn", "HT0004"},
        {"certNotAfter", "20260101"}},
       "200",
       {{"type", "unlock"}, {"status", "0"}, {"unlockNum", "445566"}}},
  });
  Json::Value state = sim.State();
  // Only the accepted checkPhone sent an SMS, not the two refused ones. It carried L1's scenario
  // code.
  EXPECT_EQ(state["sms"].size(), 1u);
  EXPECT_EQ(state["sms"][0]["code"].asString(), "246810");
  // The upload is recorded by the file name from the multipart part.
  EXPECT_EQ(Find(state["unlocks"], "onlyNum", "L2")["uploads"][0].asString(), "申请表.pdf");
  // L1 counts as succeeded even though two failed reports came before the success.
  EXPECT_TRUE(Find(state["unlocks"], "onlyNum", "L1")["succeeded"].asBool());
}

// Adds update and driver entries to the scenario, checks update detection, then fetches catalogues
// and files by URL.
TEST_F(StateCalls, UpdatesAndDriverFiles) {
  Json::Value more;
  Json::CharReaderBuilder b;
  std::string errors;
  // Versions compare number by number. 2.2.10 beats 2.2.7 because 10 > 7, although as text
  // "2.2.10" sorts before "2.2.7". The second file name holds one backslash after JSON unescaping,
  // and its content is given as Base64.
  const std::string text = R"({
    "updates": [
      {"version": "2.2.7", "files": [{"fileName": "Brevik", "text": "old"}]},
      {"version": "2.2.10", "xmlAddr": "brevik-2.2.10.xml",
       "files": [{"fileName": "Brevik", "text": "new program"},
                 {"fileName": "lib\\libsoftskf.so", "base64": "AAEC"}]}],
    "drivers": [{"version": "1.0", "folder": "ht", "fileName": "SKFAPI20050.dll", "text": "driver"}]})";
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &more, &errors));
  ASSERT_TRUE(sim.LoadScenario(more));
  // The positions matter: current changes index 0, the version.
  Fields check = {{"version", "2.2.6"}, {"MAC", ""},        {"IP", ""},         {"keyType", ""},
                  {"keySN", ""},        {"certCN", "张三"}, {"certSN", "0A1B"}, {"certIssuer", ""},
                  {"certApp", ""},      {"certDate", ""},   {"sealType", ""}};
  Fields current = check;
  // A leading "V" still counts as version 2.2.10, so the client is up to date.
  current[0].second = "V2.2.10";
  run.Run({
      {"newer by number, not by text",
       "/cams/updateApi/checkUpdate",
       check,
       "200",
       {{"isUpdate", "yes"}, {"newVersion", "2.2.10"}, {"xmlAddr", "brevik-2.2.10.xml"}}},
      {"up to date", "/cams/updateApi/checkUpdate", current, "200", {{"isUpdate", "no"}}},
      {"no version", "/cams/updateApi/checkUpdate", {}, "4004"},
  });
  // `body` only needs to occur somewhere in the reply. An empty body is found in any reply, so the
  // 404 rows check only the status. The rows show that a backslash name is served both raw and
  // %5C-encoded, that "../" leads to nothing, and that a driver is found only under its folder.
  struct Get {
    const char* target;
    int status;
    std::string body;  // contained
  } gets[] = {
      {"/cams/updateApi/getUpdate/Brevik/2.2.10/brevik-2.2.10.xml", 200,
       "<file fileName=\"lib\\libsoftskf.so\" fileVersion=\"2.2.10\"/>"},
      {"/cams/updateApi/getUpdate/Brevik/2.2.10/brevik-2.2.10.xml", 200,
       "urlPath=\"http://127.0.0.1:" + std::to_string(sim.Port()) +
           "/cams/updateApi/getUpdate/Brevik\""},
      {"/cams/updateApi/getUpdate/Brevik/2.2.10/Brevik", 200, "new program"},
      {"/cams/updateApi/getUpdate/Brevik/2.2.7/Brevik", 200, "old"},
      {"/cams/updateApi/getUpdate/Brevik/2.2.10/lib\\libsoftskf.so", 200, std::string("\0\1\2", 3)},
      {"/cams/updateApi/getUpdate/Brevik/2.2.10/lib%5Clibsoftskf.so", 200,
       std::string("\0\1\2", 3)},
      {"/cams/updateApi/getUpdate/Brevik/2.2.10/../2.2.7/Brevik", 404, ""},
      {"/cams/updateApi/getUpdate/Brevik/2.2.9/Brevik", 404, ""},
      {"/drivers/1.0/ht/SKFAPI20050.dll", 200, "driver"},
      {"/drivers/1.0/SKFAPI20050.dll", 404, ""},
      {"/__admin/catalogues/driver.xml", 200,
       "dirverVersion=\"1.0\">\n    <file fileName=\"SKFAPI20050.dll\"/>"},
  };
  for (const Get& g : gets) {
    SCOPED_TRACE(g.target);
    simtest::Reply r = simtest::Call(sim.Port(), "GET", g.target);
    EXPECT_EQ(r.status, g.status);
    EXPECT_NE(r.body.find(g.body), std::string::npos) << r.body;
  }
}

// Requests the state machine cannot take get a clear failure in their
// family and change nothing.
TEST_F(StateCalls, BadInputIsRefusedAndNothingIsStored) {
  // The posts below go through Call with bare bodies and carry no signature fields.
  ASSERT_TRUE(sim.SetVerify(false));
  // The whole state is taken before and after the refused posts and compared, so any stored trace
  // of them fails the test.
  Json::Value before = sim.State();
  // The reason value is the bytes 0xFF 0xFE. 0xFF cannot start a GBK character, so decoding fails
  // and 4003 is expected.
  std::string gbk = std::string("onlyNum=R1&result=success&reason=") + "\xFF\xFE" + "&";
  // `code` is text the reply body must contain. The XML call families wrap it in <code>, while
  // newApplyApi answers JSON.
  struct Case {
    const char* name;
    const char* path;
    std::string body;
    const char* code;
  } cases[] = {
      {"garbage", "/certApi/installResult.xml", "%%%&&==&\x01\x02", "<code>4004</code>"},
      {"not GBK", "/certApi/installResult.xml", gbk, "<code>4003</code>"},
      {"empty", "/newApplyApi/getCertType", "", "\"code\":\"4004\""},
      {"no such call", "/certApi/nothing.xml", "a=b", "<code>404</code>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simtest::Reply r = simtest::Call(sim.Port(), "POST", c.path, c.body);
    EXPECT_NE(r.body.find(c.code), std::string::npos) << r.body;
  }
  Json::Value after = sim.State();
  EXPECT_EQ(after, before);
  // A scenario that names an unknown holder is refused whole.
  Json::Value bad;
  // The order names an unknown holder while the license is valid. Refusal of the whole scenario
  // means the license is not added either, which the last check confirms.
  bad["orders"][0]["onlyNum"] = "R9";
  bad["orders"][0]["holder"] = "nobody";
  bad["licenses"][0]["license"] = "111111";
  bad["licenses"][0]["holder"] = "company";
  simtest::Reply r = sim.PostAdmin("scenario", bad);
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("nobody"), std::string::npos) << r.body;
  EXPECT_EQ(sim.State(), after);
}

}  // namespace
