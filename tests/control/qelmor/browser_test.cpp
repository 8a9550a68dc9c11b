// The control in a real browser: Debian's headless Chromium with the page
// bridge extension loaded unpacked and qelmor-host's manifest where that
// profile looks, opening the simulator's control page. The page lists the
// soft key, selects it with its PIN (cached), signs, verifies, envelopes
// and opens, reads certificate items and properties; openssl checks the
// signature, on an RSA key through "P11" and on an SM2 key through "SKF".
// The same page from an origin that is no trusted site is refused before
// anything reaches the key or the PIN cache. No browser on
// the machine is a failure, not a skip.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <map>

#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "tests/control/cms/cms_world.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"
#include "tests/support/web_driver.h"

namespace {

namespace reg = platform::registry;

std::string Shell(const std::string& command) {
  std::string out;
  EXPECT_EQ(cmsworld::Tool(command, &out), 0) << command;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The page's results once its tour is over.
Json::Value Tour(webdriver::ChromiumSession& browser, const std::string& url) {
  browser.Navigate(url);
  EXPECT_TRUE(browser.WaitUntil(
      "return document.getElementById('results').getAttribute('data-done') === '1';", 90000))
      << browser.Execute("return document.documentElement.outerHTML;").asString();
  std::string text =
      browser.Execute("return document.getElementById('results').textContent;").asString();
  Json::Value v;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << text;
  return v;
}

TEST(QelmorBrowser, ATrustedPageUsesTheControlAndAnUntrustedOneIsRefused) {
  std::string missing;
  ASSERT_TRUE(webdriver::BrowserInstalled(missing)) << "not installed: " << missing;
  ASSERT_TRUE(platform::paths::FileExists(testenv::BinDir() + "/qelmor-host"));

  // The authority's pages are a trusted site, as the environment check
  // keeps them.
  std::string range =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
      "Settings\\ZoneMap\\Ranges\\OrvaAuthority";
  ASSERT_EQ(reg::CreateKey(reg::Root::kCurrentUser, range), reg::kOk);
  ASSERT_EQ(
      reg::SetValue(reg::Root::kCurrentUser, range, ":Range", reg::Value::String("127.0.0.1")),
      reg::kOk);
  ASSERT_EQ(reg::SetValue(reg::Root::kCurrentUser, range, "http", reg::Value::Dword(2)), reg::kOk);

  ASSERT_TRUE(softukey::CreateKey(2603, "BROWSER1", "--alg rsa"));
  ASSERT_TRUE(cmsworld::InstallAll());

  std::string profile = testenv::TempDir() + "/chromium-qelmor";
  Shell(testenv::BinDir() + "/qelmor-host --install --chromium-dir " + profile +
        "/NativeMessagingHosts --firefox-dir " + testenv::TempDir() + "/firefox-hosts");
  std::string extension = testenv::SourceDir() + "/control/web";

  simtest::AuthoritySim sim;
  ASSERT_TRUE(sim.Running());
  webdriver::ChromiumSession browser(
      profile, {"--load-extension=" + extension, "--disable-extensions-except=" + extension});
  ASSERT_TRUE(browser.Started()) << browser.Failure();

  const std::string page =
      sim.BaseUrl() + "/pages/control.html?auto=1&iface=P11&pin=" + cmsworld::kUserPin;
  Json::Value r = Tour(browser, page);
  ASSERT_FALSE(r.isMember("error")) << r.toStyledString();
  std::string entry = softukey::DeviceNameOf("BROWSER1") + "(BROWSER1)";
  EXPECT_EQ(r["listed"].asInt(), 0);
  EXPECT_EQ(r["entry"].asString(), entry);
  EXPECT_TRUE(r["selected"].asBool()) << r["selectError"].asString();
  EXPECT_TRUE(r["loggedIn"].asBool());
  EXPECT_TRUE(r["pinCached"].asBool());
  EXPECT_TRUE(r["passwordSet"].asBool());
  EXPECT_TRUE(r["signed"].asBool()) << r["lastError"].asString();
  EXPECT_TRUE(r["verified"].asBool());
  EXPECT_EQ(r["signProData"], r["content"]);
  EXPECT_TRUE(r["encrypted"].asBool());
  EXPECT_TRUE(r["decrypted"].asBool());
  EXPECT_EQ(r["decryptedData"].asString(), "给持有人的密文");
  EXPECT_EQ(r["unknownItem"].asString(), "未知的参数");
  EXPECT_EQ(r["errorCode"].asInt(), 0);
  EXPECT_EQ(r["readOnly"].asString(), "the property cannot be set");

  // What the browser got, checked by openssl.
  std::string dir = testenv::TempDir();
  std::string sig = cmsworld::TempFile("browser-sig.pem", r["signedData"].asString());
  Shell("openssl smime -verify -inform PEM -in " + sig + " -CAfile " + cmsworld::RsaRoot() +
        " -out " + dir + "/browser-content.txt 2>/dev/null");
  EXPECT_EQ(testenv::ReadFile(dir + "/browser-content.txt"), r["content"].asString());
  std::string cert = cmsworld::TempFile("browser.crt", r["certificate"].asString());
  std::string serial =
      Shell("openssl x509 -in " + cert + " -noout -serial | sed 's/serial=//' | tr A-F a-f");
  EXPECT_EQ(r["serial"].asString(), serial);
  EXPECT_EQ(r["subjectCN"].asString(),
            Shell("openssl x509 -in " + cert +
                  " -noout -subject -nameopt utf8,sname,sep_comma_plus | "
                  "sed 's/.*CN=//; s/,.*//'"));
  std::string content = cmsworld::TempFile("browser-digest.txt", r["content"].asString());
  EXPECT_EQ(r["digestData"].asString(),
            Shell("openssl dgst -sha256 -binary " + content + " | base64"));
  // The rest of the table.
  EXPECT_EQ(r["envelopeContent"], r["content"]);
  EXPECT_FALSE(r["envelope"].asString().empty());
  EXPECT_TRUE(r["listedAgain"].asBool());
  EXPECT_TRUE(r["certParsed"].asBool());
  EXPECT_EQ(r["version"].asString(), "2");
  EXPECT_EQ(r["serialNumber"].asString(), serial);
  std::string algorithm = Shell("openssl x509 -in " + cert +
                                " -noout -text | grep -m1 'Signature Algorithm' | sed 's/.*: //'");
  const std::map<std::string, std::string> oids = {
      {"sha256WithRSAEncryption", "1.2.840.113549.1.1.11"},
      {"sha1WithRSAEncryption", "1.2.840.113549.1.1.5"}};
  ASSERT_EQ(oids.count(algorithm), 1u) << algorithm;
  EXPECT_EQ(r["signatureAlgorithm"].asString(), oids.at(algorithm));
  EXPECT_NE(r["subject"].asString().find("CN=" + r["subjectCN"].asString()), std::string::npos);
  std::string enddate =
      Shell("openssl x509 -in " + cert + " -noout -enddate | sed 's/notAfter=//'");
  EXPECT_EQ(r["notAfter"].asString(), Shell("date -d '" + enddate + "' '+%Y-%m-%d %H:%M:%S'"));
  std::string issuerCn =
      Shell("openssl x509 -in " + cert +
            " -noout -issuer -nameopt utf8,sname,sep_comma_plus | sed 's/.*CN=//; s/,.*//'");
  EXPECT_EQ(r["issuerCN"].asString(), issuerCn);
  EXPECT_EQ(r["verifyCert"].asBool(),
            issuerCn == "TELU" || issuerCn == "TELURSA" || issuerCn == "TELUSM2");
  EXPECT_NE(r["keyUsageText"].asString().find("Digital Signature"), std::string::npos)
      << r["keyUsageText"];
  EXPECT_EQ(r["certDirect"], r["certificate"]);
  EXPECT_FALSE(r["signerCert"].asString().empty());
  EXPECT_TRUE(r["allCsp"].asBool());
  EXPECT_EQ(r["devEvent"].asInt(), 0);
  EXPECT_TRUE(r["initializeGM"].asBool());
  EXPECT_FALSE(r["pfx"].asBool());
  EXPECT_EQ(r["pfxInfo"].asString(), "");
  EXPECT_FALSE(r["encryptFile"].asBool());
  EXPECT_FALSE(r["decryptFile"].asBool());
  EXPECT_EQ(r["devName"].asString(), "");
  EXPECT_TRUE(r["cleared"].asBool());
  EXPECT_FALSE(r["initialized"].asBool());
  EXPECT_EQ(r["lastError"].asString(), "不支持的接口标准.");

  // A call too large to pass is refused with an error rather than left
  // waiting, and the next call is answered: one over what a page may send
  // the extension, and one the page may send but the extension may not pass
  // on to the host.
  for (const char* length : {"64 * 1024 * 1024 + 1", "64 * 1024 * 1024 - 100"}) {
    SCOPED_TRACE(length);
    browser.Execute(std::string("window.bigCall = 'waiting'; Qelmor.Digest('x'.repeat(") + length +
                    "), 5).then((r) => { window.bigCall = 'answered ' + r; }, "
                    "(e) => { window.bigCall = 'refused ' + e.message; }); return true;");
    EXPECT_TRUE(browser.WaitUntil("return window.bigCall !== 'waiting';", 20000));
    std::string outcome = browser.Execute("return window.bigCall;").asString();
    EXPECT_EQ(outcome.rfind("refused ", 0), 0u) << outcome;
    EXPECT_EQ(browser.Execute("return Qelmor.ErrorCode;").asInt(), 0);
  }

  // The PIN cache holds the selection.
  std::string cache = platform::paths::Join(platform::paths::DriveRoot('c'), "devpwd.dat");
  std::string before = testenv::ReadFile(cache);
  EXPECT_NE(before.find(entry + "-time="), std::string::npos) << before;

  // A page that goes away in the middle of its calls leaves the host and
  // the next page's control working.
  browser.Navigate(page);
  browser.Navigate(sim.BaseUrl() + "/pages/index.html");
  Json::Value again = Tour(browser, page);
  EXPECT_FALSE(again.isMember("error")) << again.toStyledString();
  EXPECT_TRUE(again["loggedIn"].asBool());
  EXPECT_TRUE(again["signed"].asBool());
  EXPECT_TRUE(again["verified"].asBool());
  before = testenv::ReadFile(cache);

  // The same page from a host name that is no trusted site, with a wrong
  // PIN: refused, and neither the key nor the PIN cache hears of it.
  std::string untrusted = "http://localhost:" + std::to_string(sim.Port());
  Json::Value refused =
      Tour(browser, untrusted + "/pages/control.html?auto=1&iface=P11&pin=000000");
  EXPECT_EQ(refused["error"].asString(),
            "refused: " + untrusted + " is not a trusted site of this machine");
  EXPECT_FALSE(refused.isMember("listed"));
  EXPECT_EQ(testenv::ReadFile(cache), before);
  for (const auto& f : std::filesystem::directory_iterator(testenv::TempDir()))
    EXPECT_EQ(f.path().filename().string().rfind("QelmorLog", 0), std::string::npos) << f.path();

  // An SM2 key in place of the RSA one, through "SKF": the page signs and
  // verifies; openssl checks the GM/T 0010 signature. (Its envelope is not
  // checked here: with "SKF", GetCertEx hands back the current certificate,
  // the signing one, while opening uses the container's encryption key.)
  ASSERT_EQ(softukey::Run("pull BROWSER1"), 0);
  ASSERT_TRUE(softukey::CreateKey(2603, "BROWSER2"));
  Json::Value sm2 = Tour(browser, sim.BaseUrl() + "/pages/control.html?auto=1&iface=SKF&pin=" +
                                      cmsworld::kUserPin);
  ASSERT_FALSE(sm2.isMember("error")) << sm2.toStyledString();
  EXPECT_EQ(sm2["entry"].asString(), softukey::DeviceNameOf("BROWSER2") + "(BROWSER2)");
  EXPECT_TRUE(sm2["signed"].asBool()) << sm2["lastError"].asString();
  EXPECT_TRUE(sm2["verified"].asBool());
  EXPECT_EQ(sm2["signProData"], sm2["content"]);
  EXPECT_EQ(cmsworld::CheckSm2SignedData(sm2["signedData"].asString(),
                                         sm2["certificate"].asString(), sm2["content"].asString()),
            "");
  EXPECT_EQ(sm2["digestData"].asString(),
            Shell("printf '%s' '" + sm2["content"].asString() +
                  "' | openssl dgst -sha256 -binary | base64"));
}

}  // namespace
