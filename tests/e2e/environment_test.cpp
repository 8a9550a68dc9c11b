// The environment check and repair end to end: Brevik as a process on a
// damaged machine (plug-in service stopped, a key library missing, two
// registry values wrong, a key missing), driven by scripted runs against
// the authority simulator's driver files; the silent repair, the re-check,
// the repair button's results, and the vendor CSP library replaced through
// Hestor. The restored library is compared with cmp, the registry hive read
// by Python's JSON reader, and the key read again through the library.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/crypt/base64.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry/registry.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// Each test process names the service its own way: tests running side by
// side must neither see nor end each other's service.
const std::string& Service() {
  static const std::string name = "SolvaneOfEnvironmentTest" + std::to_string(getpid());
  return name;
}
constexpr char kZones[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2";
constexpr char kSite[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
    "Settings\\ZoneMap\\Ranges\\OrvaAuthority";
constexpr char kTypeLib[] = "CLSID\\{2B92874C-DCA6-4641-AEA5-BAEDE459B41C}\\TypeLib";

bool WaitForText(const std::string& file, const std::string& text, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (testenv::ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A value of the current user's hive as Python's JSON reader finds it in the
// hive file ("<none>" when the key or value is not there).
std::string HiveValue(reg::Root root, const std::string& key, const std::string& name) {
  std::string script = testenv::Root() + "/hive.py";
  testenv::WriteFile(
      script,
      "import json, sys\n"
      "k = json.load(open(sys.argv[1]))['key']\n"
      "for part in sys.argv[2].split('\\\\'):\n"
      "    k = {n.lower(): v for n, v in k.get('subkeys', {}).items()}.get(part.lower())\n"
      "    if k is None: print('<none>'); sys.exit(0)\n"
      "v = {n.lower(): v for n, v in k.get('values', {}).items()}.get(sys.argv[3].lower())\n"
      "print('<none>' if v is None else v['data'])\n");
  std::string out = testenv::Root() + "/hive.txt";
  std::string cmd = "python3 '" + script + "' '" + reg::HiveFile(root) + "' '" + key + "' '" +
                    name + "' >'" + out + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) return "python failed: " + testenv::ReadFile(out);
  std::string text = testenv::ReadFile(out);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class EnvironmentEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", (testenv::Root() + "/run").c_str(), 1);
    setenv("ORVA_UI", "headless", 1);
    setenv("ORVA_NET_CONNECTED", "0", 1);
    setenv("ORVA_SOLVANE_EXE", (Service() + ".exe").c_str(), 1);
    setenv("BROWSER", (testenv::Root() + "/no-browser").c_str(), 1);
    install_ = testenv::InstallDir();
    system_ = platform::paths::SystemFolder();
    fs::create_directories(install_ + "/config");
    ASSERT_TRUE(softukey::InstallLibraries());
    ASSERT_TRUE(sim_.Running());
    // The simulator serves the key libraries the catalogue lists (one at a
    // time: together they are more than one admin request takes).
    auto serve = [&](const char* folder, const char* name, const std::string& bytes) {
      Json::Value scenario, d;
      d["version"] = "1.0";
      d["folder"] = folder;
      d["fileName"] = name;
      d["localPath"] = "{sys}";
      d["base64"] = platform::crypt::Base64Encode(bytes);
      scenario["drivers"].append(d);
      ASSERT_TRUE(sim_.LoadScenario(scenario)) << name;
    };
    for (const char* name : {"SKFAPI20050.so", "HtPkcs1120050.so"})
      serve("ht", name, testenv::ReadFile(system_ + "/" + name));
    serve("ht20575", "GXCASKF_HT.so", testenv::ReadFile(system_ + "/GXCASKF_HT.so"));
    serve("ht", "HTCSPApi.so", std::string(150000, 'n'));
    // The install data, with this simulator as the authority.
    registerXml_ = testenv::ReadFile(testenv::BinDir() + "/config/register.xml");
    driverXml_ = Replaced(testenv::ReadFile(testenv::BinDir() + "/config/driver.xml"),
                          "http://127.0.0.1/cams", sim_.BaseUrl() + "/cams");
    ASSERT_NE(driverXml_.find(sim_.BaseUrl()), std::string::npos);
    testenv::WriteFile(install_ + "/config/register.xml", registerXml_);
    testenv::WriteFile(install_ + "/config/driver.xml", driverXml_);
    out_ = testenv::Root() + "/brevik.txt";
  }
  void TearDown() override {
    std::vector<platform::process::ProcessEntry> all;
    platform::process::Snapshot(all);
    for (const auto& p : all)
      if (p.exeName == Service() + ".exe") platform::process::Terminate(p.pid);
  }
  // Starts Brevik with `script` in the background; Wait gives its exit code.
  void Start(const std::string& script, int repairDelayMs = 0) {
    std::string file = testenv::Root() + "/script.txt";
    testenv::WriteFile(file, script);
    std::string delay =
        repairDelayMs > 0 ? "ORVA_ENV_REPAIR_DELAY_MS=" + std::to_string(repairDelayMs) + " " : "";
    std::string cmd = delay + "ORVA_UI_SCRIPT='" + file + "' timeout 90 '" + testenv::BinDir() +
                      "/Brevik' -start >'" + out_ + "' 2>&1";
    child_ = std::thread([cmd, this] { rc_ = std::system(cmd.c_str()); });
  }
  int Wait() {
    child_.join();
    return WIFEXITED(rc_) ? WEXITSTATUS(rc_) : -1;
  }
  int Run(const std::string& script) {
    Start(script);
    return Wait();
  }
  std::string install_, system_, registerXml_, driverXml_, out_;
  simtest::AuthoritySim sim_;
  std::thread child_;
  int rc_ = -1;
};

// Opens the environment tab after the start-up's own tab has shown.
constexpr char kOpenTab[] =
    "wait-window CMainDlg\n"
    "sleep 800\n"
    "click CMainDlg 1103\n";

TEST_F(EnvironmentEndToEnd, ADamagedMachineIsRepairedSilentlyAndByTheButtons) {
  ASSERT_TRUE(softukey::CreateKey(2603, "ENV0001", "--cn 李四"));
  // A healthy registry first: a repair that finds it all missing makes it.
  ASSERT_EQ(Run(std::string(kOpenTab) + "click CEnvCheckPage 1088\nsleep 500\nexit\n"), 0)
      << testenv::ReadFile(out_);
  // (Values a missing one reads as, such as a Dword 0, are left unwritten.)
  ASSERT_EQ(HiveValue(reg::Root::kCurrentUser, kZones, "1001"), "0");

  // The damage: two values wrong, one key missing, a library gone, no service.
  ASSERT_EQ(reg::SetValue(reg::Root::kCurrentUser, kZones, "1201", reg::Value::Dword(3)), reg::kOk);
  ASSERT_EQ(reg::SetValue(reg::Root::kCurrentUser, kSite, "http", reg::Value::Dword(4)), reg::kOk);
  ASSERT_EQ(reg::DeleteKey(reg::Root::kClassesRoot, kTypeLib), reg::kOk);
  const std::string library = system_ + "/SKFAPI20050.so";
  fs::copy_file(library, testenv::Root() + "/SKFAPI20050.orig");
  fs::remove(library);

  Start(std::string(kOpenTab) +
        "wait-text CEnvCheckPage 1083 文件已损坏，需要修复文件数：1\n"
        "wait-text CEnvCheckPage 1092 存在问题，需要修复数：2\n"
        "wait-text CEnvCheckPage 1082 安全站点、控件载载项或UAC设置均存在问题，需要修复数：2\n"
        // Timer 3001 repairs silently (here 15 s after the start, so that
        // the service below is in place first on a slow machine); no
        // re-check, so the rows keep what they found.
        "sleep 16000\n"
        "wait-text CEnvCheckPage 1083 文件已损坏\n"
        "wait-text CEnvCheckPage 1241 【环境检测】\n"
        "click CEnvCheckPage 1087\n"
        "wait-text CEnvCheckPage 1241 提示：重新检测完毕，您的证书使用环境正常。\n"
        "wait-text CEnvCheckPage 1082 IE的设置：正常\n"
        "wait-text CEnvCheckPage 1092 证书控件：正常\n"
        "wait-text CEnvCheckPage 1083 UKey驱动：正常\n"
        "click CEnvCheckPage 1088\n"
        "wait-text CEnvCheckPage 1241 提示：环境正常，无需修复。\n"
        "exit\n",
        15000);
  // Once the first check has seen the service missing, it becomes startable.
  ASSERT_TRUE(WaitForText(out_, "1092 存在问题，需要修复数：2: ok", 20000))
      << testenv::ReadFile(out_);
  fs::copy_file(testenv::BinDir() + "/orva_stay_up", install_ + "/" + Service(),
                fs::copy_options::overwrite_existing);
  ASSERT_EQ(Wait(), 0) << testenv::ReadFile(out_);

  // The library is back byte for byte and the key is read through it.
  EXPECT_EQ(
      std::system(("cmp -s '" + library + "' '" + testenv::Root() + "/SKFAPI20050.orig'").c_str()),
      0);
  std::string readOut = testenv::Root() + "/read-key.txt";
  EXPECT_EQ(
      std::system(("'" + testenv::BinDir() + "/read-key' 2603 >'" + readOut + "' 2>&1").c_str()), 0)
      << testenv::ReadFile(readOut);
  EXPECT_NE(testenv::ReadFile(readOut).find("ENV0001"), std::string::npos)
      << testenv::ReadFile(readOut);
  // The settings as the hive file holds them.
  EXPECT_EQ(HiveValue(reg::Root::kCurrentUser, kZones, "1201"), "0");
  EXPECT_EQ(HiveValue(reg::Root::kCurrentUser, kSite, "http"), "2");
  EXPECT_EQ(HiveValue(reg::Root::kClassesRoot, kTypeLib, ""),
            "{B3918642-A623-4383-9EAA-EF9D5B1A74A7}");

  // A download answered 404 beside a value that can be rewritten: partial.
  testenv::WriteFile(
      install_ + "/config/driver.xml",
      Replaced(driverXml_, "<file fileName=\"HtPkcs1120050.so\"/>",
               "<file fileName=\"HtPkcs1120050.so\"/><file fileName=\"absent.so\"/>"));
  ASSERT_EQ(reg::SetValue(reg::Root::kCurrentUser, kZones, "1201", reg::Value::Dword(3)), reg::kOk);
  EXPECT_EQ(Run(std::string(kOpenTab) +
                "click CEnvCheckPage 1088\n"
                "wait-text CEnvCheckPage 1241 提示：部分修复成功，失败1个。 30000\n"
                "exit\n"),
            0)
      << testenv::ReadFile(out_);
  EXPECT_FALSE(fs::exists(system_ + "/absent.so"));

  // Only a missing key: made again, but nothing counted as repaired.
  testenv::WriteFile(install_ + "/config/driver.xml", driverXml_);
  ASSERT_EQ(reg::DeleteKey(reg::Root::kClassesRoot, kTypeLib), reg::kOk);
  EXPECT_EQ(
      Run(std::string(kOpenTab) +
          "wait-text CEnvCheckPage 1092 证书控件：存在问题，需要修复数：1\n"
          "click CEnvCheckPage 1088\n"
          "wait-text CEnvCheckPage 1241 注意：环境修复失败！请在线获得帮助或联系客服中心。 30000\n"
          "wait-text CEnvCheckPage 1092 证书控件：正常\n"
          "exit\n"),
      0)
      << testenv::ReadFile(out_);
  EXPECT_EQ(HiveValue(reg::Root::kClassesRoot, kTypeLib, ""),
            "{B3918642-A623-4383-9EAA-EF9D5B1A74A7}");
}

TEST_F(EnvironmentEndToEnd, ADamagedVendorLibraryIsReplacedThroughHestor) {
  // Hestor beside a stand-in assistant that records how it was started.
  fs::copy_file(testenv::BinDir() + "/Hestor", install_ + "/Hestor",
                fs::copy_options::overwrite_existing);
  testenv::WriteFile(install_ + "/Brevik",
                     "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.txt\"\n");
  fs::permissions(install_ + "/Brevik", fs::perms::owner_all);
  fs::copy_file(testenv::BinDir() + "/orva_stay_up", install_ + "/" + Service(),
                fs::copy_options::overwrite_existing);
  testenv::WriteFile(install_ + "/config/config.ini", "[version]\r\nflag=0\r\n");
  testenv::WriteFile(
      install_ + "/config/driver.xml",
      Replaced(driverXml_, "<file fileName=\"SKFAPI20050.so\"/>",
               "<file fileName=\"SKFAPI20050.so\"/><file fileName=\"HTCSPApi.so\"/>"));
  // Too large in the system folder while the install folder's copy is too large.
  testenv::WriteFile(system_ + "/HTCSPApi.so", std::string(250000, 's'));
  testenv::WriteFile(install_ + "/HTCSPApi.so", std::string(300000, 'o'));
  setenv("ORVA_HESTOR_PAUSE_MS", "0", 1);
  // The silent repair finds it, says so, starts Hestor and ends the assistant.
  EXPECT_EQ(Run("wait-window CMainDlg\nanswer-box ok\nsleep 30000\nexit 5\n"), 0)
      << testenv::ReadFile(out_);
  unsetenv("ORVA_HESTOR_PAUSE_MS");
  EXPECT_NE(
      testenv::ReadFile(out_).find(
          "message box \"系统已修复损坏文件,点击[确定]重启服务助手.\" (证书服务助手): answered"),
      std::string::npos)
      << testenv::ReadFile(out_);
  // Hestor laid the new copy in, cleared the mark and started the assistant.
  ASSERT_TRUE(WaitForText(install_ + "/started.txt", "-start", 20000));
  EXPECT_EQ(fs::file_size(install_ + "/HTCSPApi.so"), 150000u);
  EXPECT_FALSE(fs::exists(install_ + "/temp"));
  EXPECT_EQ(platform::profile::ReadString(install_ + "/config/config.ini", "version", "flag", ""),
            "0");
}

}  // namespace
