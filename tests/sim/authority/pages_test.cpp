// The authority's pages: served from the simulator, the payment marking an
// order paid, and the pages as a real browser shows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/sim/authority/service_calls.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

namespace {

// Each test loads one holder "h" with three seals. It also loads order R1 with pay set and amount
// 300.00, and order R2 without pay. Application U-2026-01 (onlyNum D1) and issue C1 also belong to
// "h".
class AuthorityPages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(sim.SetApp("k1", "s1"));
    Json::Value scenario;
    scenario["holders"][0]["id"] = "h";
    scenario["holders"][0]["subject"] = "C=CN,CN=张三";
    scenario["holders"][0]["signCertSn"] = "0A1B";
    for (const char* kind : {"company", "legal", "signature"}) {
      Json::Value seal;
      seal["name"] = kind;
      seal["kind"] = kind;
      scenario["holders"][0]["seals"].append(seal);
    }
    scenario["orders"][0]["onlyNum"] = "R1";
    scenario["orders"][0]["holder"] = "h";
    scenario["orders"][0]["pay"] = true;
    scenario["orders"][0]["amount"] = "300.00";
    scenario["orders"][1]["onlyNum"] = "R2";
    scenario["orders"][1]["holder"] = "h";
    scenario["applications"][0]["uuid"] = "U-2026-01";
    scenario["applications"][0]["onlyNum"] = "D1";
    scenario["applications"][0]["holder"] = "h";
    scenario["issues"][0]["certId"] = "C1";
    scenario["issues"][0]["adminId"] = "A1";
    scenario["issues"][0]["holder"] = "h";
    ASSERT_TRUE(sim.LoadScenario(scenario));
  }
  // The status field of checkPay for R1; the tests expect "0" before the page payment and "1"
  // after it.
  std::string PayStatus() {
    simtest::Reply r = simtest::Call(sim.Port(), "POST", "/certApi/checkPay.xml",
                                     simtest::SignedForm({{"onlyNum", "R1"}}, "k1", "s1"));
    return simtest::AnswerFields(r.body)["status"];
  }
  simtest::AuthoritySim sim;
};

TEST_F(AuthorityPages, PayingMarksTheOrderPaid) {
  simtest::Reply page = simtest::Call(sim.Port(), "GET", "/cams/pages/pay.html?onlyNum=R1");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("确认支付"), std::string::npos);
  EXPECT_NE(page.head.find("text/html;charset=UTF-8"), std::string::npos);
  EXPECT_EQ(PayStatus(), "0");

  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* text;
  } cases[] = {
      {"paid", "onlyNum=R1", 200, "已支付300.00元"},
      {"paid already", "onlyNum=R1", 200, "已支付，请返回"},
      {"no payment due", "onlyNum=R2", 409, "无需支付"},
      {"unknown order", "onlyNum=R404", 404, "订单不存在"},
      {"no order", "x=%E4%B8%AD", 404, "订单不存在"},
  };
  // The cases share the simulator and run in order. The first pay marks R1 paid, so the identical
  // second request gets the already-paid text. A body with no onlyNum field is treated like an
  // unknown order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simtest::Reply r = simtest::Call(sim.Port(), "POST", "/cams/pages/pay", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
  }
  EXPECT_EQ(PayStatus(), "1");
  // Of the five posts, only the first one records a payment, and it is marked as coming from the
  // page.
  Json::Value payments = sim.State()["payments"];
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0]["onlyNum"].asString(), "R1");
  EXPECT_EQ(payments[0]["via"].asString(), "page");
}

TEST_F(AuthorityPages, AreServedWithTheirData) {
  struct Case {
    const char* target;
    int status;
    const char* text;
  } cases[] = {
      {"/pages/", 200, "办事大厅"},
      {"/pages/apply.html", 200, "http://127.0.0.1:51558/"},
      {"/pages/sign.html", 200, "https://127.0.0.1:51660/"},
      {"/pages/upload.html", 200, "multipart/form-data"},
      {"/pages/style.css", 200, "body {"},
      {"/pages/data/applications", 200, "\"uuid\":\"U-2026-01\""},
      {"/pages/data/order?onlyNum=R1", 200, "\"amount\":\"300.00\""},
      {"/pages/data/order?onlyNum=R9", 404, "订单不存在"},
      {"/pages/missing.html", 404, "页面不存在"},
      {"/pages/../pages/pay.html", 404, "页面不存在"},
  };
  // The last case names an existing page through a ".." segment and still gets 404.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    simtest::Reply r = simtest::Call(sim.Port(), "GET", c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
  }
}

// Chromium runs the pages' scripts: what they fetched is in the document.
TEST_F(AuthorityPages, ShowTheirDataInABrowser) {
  // The test is skipped, not failed, when no Chromium binary is executable at that path.
  if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "no chromium";
  // Runs headless Chromium and returns its dumped DOM. The virtual time budget lets the page
  // scripts' fetches finish first, `timeout 60` bounds a hung browser, and each test process gets
  // its own profile folder. Output is empty if popen fails.
  auto dom = [&](const std::string& url) {
    std::string command =
        "timeout 60 /usr/bin/chromium --headless=new --no-sandbox --disable-gpu --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--user-data-dir=" +
        testenv::TempDir() + "/chromium-" + std::to_string(getpid()) +
        " --virtual-time-budget=5000 --dump-dom '" + url + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (size_t n = out ? fread(buffer, 1, sizeof buffer, out) : 0) text.append(buffer, n);
    if (out) pclose(out);
    return text;
  };
  std::string pay = dom(sim.BaseUrl() + "/pages/pay.html?onlyNum=R1");
  // These cells are filled by the page's script from the order and holder data, so their presence
  // shows the fetch ran.
  EXPECT_NE(pay.find("<td id=\"amount\">300.00 元</td>"), std::string::npos) << pay;
  EXPECT_NE(pay.find("<td id=\"subject\">C=CN,CN=张三</td>"), std::string::npos) << pay;
  EXPECT_NE(pay.find("待支付</td>"), std::string::npos) << pay;
  std::string apply = dom(sim.BaseUrl() + "/pages/apply.html");
  EXPECT_NE(apply.find("<td>U-2026-01</td>"), std::string::npos) << apply;
  EXPECT_NE(apply.find("<td>C1</td>"), std::string::npos) << apply;

  // The seal images the simulator draws are pictures a browser decodes.
  simtest::Key key = simtest::NewSm2Key();
  // Issuing a certificate for application D1/U-2026-01 with a fresh SM2 key returns the three seal
  // images as Base64 PNG fields.
  simtest::Reply issued =
      simtest::Call(sim.Port(), "POST", "/newApplyApi/issueCert",
                    simtest::SignedForm({{"ukeySn", "K1"},
                                         {"cspName", "国密IC卡"},
                                         {"keyReq", simtest::Sm2Record(key.get())},
                                         {"onlyNum", "D1"},
                                         {"uuid", "U-2026-01"}},
                                        "k1", "s1"));
  auto seals = simtest::AnswerFields(issued.body);
  std::string html = "<!DOCTYPE html><html><body>";
  // Each image's onload handler writes its natural size into alt. An image that fails to decode
  // never runs onload, so the expected alt text is missing from the dump.
  for (const char* member : {"entSeal", "frSeal", "frSign"}) {
    ASSERT_FALSE(seals[member].empty()) << issued.body;
    html += std::string("<img id=\"") + member + "\" src=\"data:image/png;base64," + seals[member] +
            "\" onload=\"this.alt='decoded ' + this.naturalWidth + 'x' + this.naturalHeight\">";
  }
  std::string file = simtest::TempFile("seals.html", html + "</body></html>");
  // The page is opened from a file URL, so the images come only from the data URLs, not from the
  // simulator.
  std::string shown = dom("file://" + file);
  // The stamps come from the seal image maker (480 and 320 pixels square),
  // the signature from the simulator (160 x 160).
  for (const char* size : {"480x480", "320x320", "160x160"})
    EXPECT_NE(shown.find(std::string("alt=\"decoded ") + size + "\""), std::string::npos)
        << size << "\n" << shown.substr(0, 2000);
}

}  // namespace
