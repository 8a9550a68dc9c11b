// The authority's signing page in headless Chromium, driven through
// chromedriver as a person uses it (fields filled, the button clicked),
// calls Solvane on a soft SM2 key over HTTPS (the local authority trusted by
// the browser's own profile) and HTTP: authentication, signing after the
// login, batch signing, encryption and decryption, certificate and seals.
// Every signature is checked with openssl, the seals against the files
// written to the key.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/crypt/base64.h"
#include "tests/plugin/chrome_session.h"
#include "tests/plugin/operations_world.h"
#include "tests/plugin/solvane_harness.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

using namespace solvane_test;

class SignPage {
 public:
  explicit SignPage(ChromeSession& chrome) : chrome_(chrome) {}

  // Fills the page's fields (id -> value), chooses the operation, clicks
  // the button and waits for the answer; the answer's members.
  Json::Value Run(const std::string& label, const Json::Value& fields = Json::Value(Json::objectValue)) {
    Json::Value all = fields;
    all["label"] = label;
    Json::Value args(Json::arrayValue);
    args.append(all);
    chrome_.Execute(
        "for (const [id, v] of Object.entries(arguments[0])) document.getElementById(id).value = v;",
        args);
    chrome_.Click(chrome_.Find("#call"));
    std::string state = chrome_.Find("#state");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (chrome_.Attribute(state, "data-ret-code").empty() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string text = chrome_.Execute("return document.getElementById('answer').textContent;").asString();
    Json::Value answer;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &answer, &errors);
    return answer;
  }

 private:
  ChromeSession& chrome_;
};

TEST(SignPageBrowser, AuthenticatesSignsEncryptsAndReadsSeals) {
  if (!ChromeSession::Available()) GTEST_SKIP() << "no chromium or chromedriver";
  ASSERT_TRUE(opsworld::SetUp("SM2PAGE01"));
  std::string seals[2];
  for (int i = 0; i < 2; ++i) {
    std::string path = testenv::TempDir() + "/page-seal" + std::to_string(i) + ".png";
    ASSERT_EQ(opsworld::Tool("'" + testenv::BinDir() + "/seal-image' " +
                             (i == 0 ? "--company 奥瓦演示科技有限公司" : "--person 王五") + " --out '" +
                             path + "'"),
              0);
    seals[i] = platform::crypt::Base64Encode(testenv::ReadFile(path));
    ASSERT_EQ(softukey::Run("seal add SM2PAGE01 --name 章" + std::to_string(i) + " --image '" + path + "'"), 0);
  }
  ASSERT_TRUE(opsworld::InstallComponents());
  ASSERT_TRUE(MakeTlsFiles());
  std::vector<int> ports = UnusedPorts(2);
  ASSERT_EQ(ports.size(), 2u);
  SolvaneProcess solvane({ports[0]}, {ports[1]}, testenv::TempDir() + "/solvane-cwd");
  ASSERT_TRUE(WaitForListener("http://127.0.0.1:" + std::to_string(ports[1]) + "/", 15000));
  ASSERT_TRUE(WaitForListener("https://127.0.0.1:" + std::to_string(ports[0]) + "/", 15000, CaFile()));
  simtest::AuthoritySim sim;
  ASSERT_TRUE(sim.Running());

  // The browser's home: an NSS database that trusts the local authority.
  std::string home = testenv::TempDir() + "/browser-home";
  std::string nssdb = home + "/.pki/nssdb";
  std::filesystem::create_directories(nssdb);
  ASSERT_EQ(opsworld::Tool("certutil -N -d sql:" + nssdb + " --empty-password"), 0);
  ASSERT_EQ(opsworld::Tool("certutil -A -d sql:" + nssdb + " -n orva-test-ca -t C,, -i " + CaFile()), 0);
  ChromeSession chrome(home);
  ASSERT_TRUE(chrome.ok()) << chrome.error();
  chrome.Go(sim.BaseUrl() + "/pages/sign.html?https=" + std::to_string(ports[0]) +
            "&http=" + std::to_string(ports[1]));
  SignPage page(chrome);

  // Over HTTPS (the page's first listener).
  Json::Value fields;
  fields["pwd"] = opsworld::kPin;
  fields["src"] = "浏览器里的登录挑战";
  fields["authType"] = "P7";
  Json::Value auth = page.Run("SOF_Auth", fields);
  ASSERT_EQ(auth["retCode"].asString(), "0") << auth.toStyledString();
  std::string cert = auth["certdata"].asString();
  std::string why;
  EXPECT_TRUE(opsworld::Sm2SignedDataVerifies(auth["authdata"].asString(), cert, &why)) << why;

  fields = Json::Value(Json::objectValue);
  fields["src"] = "登录后签的合同";
  Json::Value after = page.Run("SOF_SignAfterLogin", fields);
  ASSERT_EQ(after["retCode"].asString(), "0") << after.toStyledString();
  EXPECT_TRUE(opsworld::Sm2SignedDataVerifies(after["authdata"].asString(), cert, &why)) << why;

  fields["src"] = "甲\n乙\n丙";
  Json::Value batch = page.Run("SOF_BatchSign", fields);
  ASSERT_EQ(batch["retCode"].asString(), "0") << batch.toStyledString();
  std::string joined = batch["signdata"].asString();
  int count = 0;
  for (size_t start = 0, hash; (hash = joined.find('#', start)) != std::string::npos; start = hash + 1, ++count)
    EXPECT_TRUE(opsworld::Sm2SignedDataVerifies(joined.substr(start, hash - start), cert, &why)) << why;
  EXPECT_EQ(count, 3);

  // Over HTTP: the encryption certificate, then data encrypted to it and
  // opened on the key.
  chrome.Execute("document.getElementById('listener').selectedIndex = 1;");
  fields = Json::Value(Json::objectValue);
  fields["certType"] = "1";
  ASSERT_EQ(page.Run("SOF_GetCertInfoA", fields)["retCode"].asString(), "0");
  fields["src"] = "只在浏览器和UKey之间的秘密";
  Json::Value enc;
  for (int tries = 0; tries < 20; ++tries) {
    enc = page.Run("SOF_Encrpyt", fields);
    ASSERT_EQ(enc["retCode"].asString(), "0") << enc.toStyledString();
    if (!opsworld::ReadAsAnotherField(enc["encData"].asString())) break;
  }
  fields["pwd"] = opsworld::kPin;
  Json::Value dec = page.Run("SOF_DecryptEx", fields);
  ASSERT_EQ(dec["retCode"].asString(), "0") << dec.toStyledString();
  EXPECT_EQ(dec["DecData"].asString(), "只在浏览器和UKey之间的秘密");

  fields["certType"] = "2";
  Json::Value sealed = page.Run("SOF_GetCertAndSeal", fields);
  ASSERT_EQ(sealed["retCode"].asString(), "0");
  EXPECT_EQ(sealed["keysn"].asString(), "SM2PAGE01");
  EXPECT_EQ(sealed["certinfo"].asString(), cert);
  EXPECT_EQ(sealed["sealNum"].asString(), "2");
  EXPECT_TRUE(sealed["seal1"].asString() == seals[0]) << "seal1 is not the first image written";
  EXPECT_TRUE(sealed["seal2"].asString() == seals[1]) << "seal2 is not the second image written";
  // The page shows them as pictures the browser could decode.
  Json::Value widths = chrome.Execute(
      "return Array.from(document.querySelectorAll('img.seal')).map(i => i.naturalWidth);");
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_GT(widths[0].asInt(), 0);
  EXPECT_GT(widths[1].asInt(), 0);
}

}  // namespace
