// CEnvCheckPage on the headless backend behind a recording host: the rows
// and their marks, the all-fine flag, the re-check and repair texts and
// colours, the silent repair, the large-font layout and the time row.
#include "assistant/environment/env_check_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "assistant/core/platform_version.h"
#include "assistant/core/startup_values.h"
#include "assistant/environment/env_check_ids.h"
#include "assistant/environment/env_check_template.h"
#include "assistant/keys/container_list_dlg.h"
#include "assistant/keys/key_type.h"
#include "platform/crypt/base64.h"
#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "platform/registry/system_facts.h"
#include "platform/registry/system_version.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "tests/assistant/environment/fake_environment_host.h"
#include "tests/sim/authority/sim_process.h"
#include "tests/support/test_env.h"

using namespace envids;
using namespace platform::ui;
namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// HKCU keys that the written register.xml entries point at; tests set their values with SetDword.
constexpr char kUac[] = "Software\\Zones\\2";
constexpr char kSite[] = "Software\\Sites\\Authority";

// The constructor builds the whole machine state. Both hive files are deleted, so the registry
// starts empty. The install and system folders are reset, and the version and browser values are
// written. The service is marked running, and the 510x322 parent dialog is created before any
// page.
class EnvCheckPageTest : public ::testing::Test {
 protected:
  EnvCheckPageTest()
      : runtime_(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>()),
        parent_("CMainDlg") {
    for (reg::Root r : {reg::Root::kCurrentUser, reg::Root::kLocalMachine})
      fs::remove(reg::HiveFile(r));
    fs::remove_all(testenv::InstallDir());
    fs::create_directories(testenv::InstallDir() + "/config");
    fs::remove_all(platform::paths::SystemFolder());
    fs::create_directories(platform::paths::SystemFolder());
    reg::CreateKey(reg::Root::kLocalMachine, reg::kWindowsVersionKey);
    reg::SetValue(reg::Root::kLocalMachine, reg::kWindowsVersionKey, "ProductName",
                  reg::Value::String("Debian GNU/Linux 12 (bookworm)"));
    // CurrentVersion 6.2 is the value the check stores as the platform version.
    reg::SetValue(reg::Root::kLocalMachine, reg::kWindowsVersionKey, "CurrentVersion",
                  reg::Value::String("6.2"));
    reg::CreateKey(reg::Root::kLocalMachine, reg::kBrowserKey);
    reg::SetValue(reg::Root::kLocalMachine, reg::kBrowserKey, "svcVersion",
                  reg::Value::String("120.0.6099.224"));
    host_.running = {ServiceProgramName()};
    DialogTemplate t;
    t.size = {510, 322};
    parent_.Create(t);
  }
  // Replaces any earlier page with a new one. Tests read the rows right after this call, since the
  // check has already run when the page is created.
  CEnvCheckPage& Open() {
    page_ = std::make_unique<CEnvCheckPage>(host_);
    EXPECT_TRUE(page_->CreatePage(parent_, {5, 105, 747, 344}));
    return *page_;
  }
  // A register.xml of site and control entries: the named values of HKCU.
  void WriteRegister(const std::string& siteData, const std::string& uacData,
                     const std::string& componentKey = "") {
    std::string xml =
        "<r version=\"1\">"
        "<c ocxName=\"configUrl\"><v root=\"HKCU\" subkey=\"" +
        std::string(kSite) + "\" valueName=\"http\" valueType=\"Dword\" valueData=\"" + siteData +
        "\"/></c>"
        "<c ocxName=\"configUac\"><v root=\"HKCU\" subkey=\"" +
        kUac + "\" valueName=\"1201\" valueType=\"Dword\" valueData=\"" + uacData + "\"/></c>";
    if (!componentKey.empty())
      xml += "<c ocxName=\"Ctl\" ocxClsid=\"{C}\"><v root=\"HKCR\" subkey=\"" + componentKey +
             "\" valueName=\"\" valueType=\"String\" valueData=\"Ctl.dll\"/></c>";
    testenv::WriteFile(CEnvCheckPage::RegisterCataloguePath(), xml + "</r>");
  }
  // Creates the key first, so that the value can be set on an empty hive.
  void SetDword(const char* key, const char* name, uint32_t value) {
    reg::CreateKey(reg::Root::kCurrentUser, key);
    reg::SetValue(reg::Root::kCurrentUser, key, name, reg::Value::Dword(value));
  }
  std::string Row(int id) { return page_->ItemText(id); }
  // Image of the bullet at `bulletIndex` in kBullets. The tests use index 3 for the network row, 4
  // for settings, 5 for controls and 6 for drivers.
  int Mark(int bulletIndex) { return page_->Item(kBullets[bulletIndex])->image; }

  Runtime runtime_;
  FakeEnvironmentHost host_;
  Window parent_;
  std::unique_ptr<CEnvCheckPage> page_;
};

// The platform version is reset to 0 first, so that reading 6.2 afterwards proves the check stored
// it. The login row carries text but stays hidden, and the time row shows the host's default time.
TEST_F(EnvCheckPageTest, AHealthyMachineReadsFineOnEveryRow) {
  SetPlatformVersion(0);
  CEnvCheckPage& page = Open();
  EXPECT_TRUE(page.AllFine());
  EXPECT_EQ(Row(kRowSystem), "操作系统：Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(Row(kRowBrowser), "IE浏览器：120.0.6099.224");
  EXPECT_EQ(Row(kRowTime), "本地时间：2026-12-13 08:00:00");
  EXPECT_EQ(Row(kRowNetwork), "网络状态：在线");
  EXPECT_EQ(Row(kRowSettings), "IE的设置：正常");
  EXPECT_EQ(Row(kRowComponents), "证书控件：正常");
  EXPECT_EQ(Row(kRowDrivers), "UKey驱动：正常");
  EXPECT_EQ(Row(kRowProvider), "UKey容器：正常");
  EXPECT_EQ(Row(kRowLogin), "UKey登录：正常");
  EXPECT_FALSE(page.IsItemVisible(kRowLogin));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Mark(i), kImgFine) << i;
  // The check stores the platform version for the key layer.
  EXPECT_DOUBLE_EQ(PlatformVersion(), 6.2);
  EXPECT_EQ(page.ItemText(kTitle), kTitleStart);
  EXPECT_EQ(page.Item(kTitle)->textColour, kOrange);
  for (int id : {kRecheck, kRepair, kContainers}) EXPECT_TRUE(page.Item(id)->handCursor) << id;
}

// A WOW64 process adds " (64位)" to the system row, and a proxy adds "(代理)" to the network row.
// Being offline marks the network row as a problem.
TEST_F(EnvCheckPageTest, SystemAndNetworkRows) {
  struct Case {
    bool wow64, connected, proxy;
    const char* system;
    const char* network;
    int networkMark;
  };
  const Case cases[] = {
      {false, true, false, "操作系统：Debian GNU/Linux 12 (bookworm)", "网络状态：在线", kImgFine},
      {false, true, true, "操作系统：Debian GNU/Linux 12 (bookworm)", "网络状态：在线(代理)",
       kImgFine},
      {true, false, false, "操作系统：Debian GNU/Linux 12 (bookworm) (64位)", "网络状态：不在线",
       kImgProblem},
  };
  for (const Case& c : cases) {
    host_.facts.wow64Process = c.wow64;
    host_.network = {c.connected, c.proxy};
    CEnvCheckPage& page = Open();
    EXPECT_EQ(Row(kRowSystem), c.system);
    EXPECT_EQ(Row(kRowNetwork), c.network);
    EXPECT_EQ(Mark(3), c.networkMark);
    // Offline alone still reads all fine.
    EXPECT_TRUE(page.AllFine());
  }
  // Values that cannot be read show as empty findings.
  reg::DeleteValue(reg::Root::kLocalMachine, reg::kBrowserKey, "svcVersion");
  Open();
  EXPECT_EQ(Row(kRowBrowser), "IE浏览器：");
}

// The registry holds 1 in both values, so valueData "2" for the site or "0" for the UAC entry each
// count one. Both together count 2, with the combined text. A stopped service counts 1. A stopped
// service with the agent file present and a missing control key counts 3. A missing driver file
// shows on the driver row.
TEST_F(EnvCheckPageTest, ProblemRowsAndTheirCounts) {
  struct Case {
    const char* what;
    const char* site;  // valueData of the entries; the registry holds 1 and 1
    const char* uac;
    bool componentMissing, serviceRuns, agentFile, driverMissing;
    const char* settings;
    const char* components;
    const char* drivers;
  };
  const Case cases[] = {
      {"sites", "2", "1", false, true, false, false, "IE的设置：安全站点存在问题，需要修复数：1",
       "证书控件：正常", "UKey驱动：正常"},
      {"controls", "1", "0", false, true, false, false,
       "IE的设置：控件加载项或UAC设置存在问题，需要修复数：1", "证书控件：正常", "UKey驱动：正常"},
      {"both", "2", "0", false, true, false, false,
       "IE的设置：安全站点、控件载载项或UAC设置均存在问题，需要修复数：2", "证书控件：正常",
       "UKey驱动：正常"},
      {"service", "1", "1", false, false, false, false, "IE的设置：正常",
       "证书控件：存在问题，需要修复数：1", "UKey驱动：正常"},
      {"service, agent and a control", "1", "1", true, false, true, false, "IE的设置：正常",
       "证书控件：存在问题，需要修复数：3", "UKey驱动：正常"},
      {"driver", "1", "1", false, true, false, true, "IE的设置：正常", "证书控件：正常",
       "UKey驱动：文件已损坏，需要修复文件数：1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDword(kSite, "http", 1);
    SetDword(kUac, "1201", 1);
    // The HKCR key named here is never created, so the control entry counts as missing.
    WriteRegister(c.site, c.uac, c.componentMissing ? "CLSID\\{C}\\InprocServer32" : "");
    host_.running.clear();
    if (c.serviceRuns) host_.running.insert(ServiceProgramName());
    fs::remove(testenv::InstallDir() + "/Tamberlin");
    if (c.agentFile) testenv::WriteFile(testenv::InstallDir() + "/Tamberlin", "");
    // An empty driver.xml lists nothing, so the driver row reads fine unless the case asks for
    // gone.so.
    testenv::WriteFile(CEnvCheckPage::DriverCataloguePath(),
                       c.driverMissing ? "<d><p urlPath=\"u\" localPath=\"{sys}\"><f "
                                         "fileName=\"gone.so\"/></p></d>"
                                       : "");
    CEnvCheckPage& page = Open();
    EXPECT_FALSE(page.AllFine());
    EXPECT_EQ(Row(kRowSettings), c.settings);
    EXPECT_EQ(Row(kRowComponents), c.components);
    EXPECT_EQ(Row(kRowDrivers), c.drivers);
    // Each mark follows its row: fine only when the row reads its fine text.
    EXPECT_EQ(Mark(4), Row(kRowSettings) == "IE的设置：正常" ? kImgFine : kImgProblem);
    EXPECT_EQ(Mark(5), Row(kRowComponents) == "证书控件：正常" ? kImgFine : kImgProblem);
    EXPECT_EQ(Mark(6), Row(kRowDrivers) == "UKey驱动：正常" ? kImgFine : kImgProblem);
  }
}

// The click is only queued, so DispatchPending runs the re-check before the title is read. With
// the service stopped, the second re-check turns the title to the problem text in red.
TEST_F(EnvCheckPageTest, RecheckTitles) {
  CEnvCheckPage& page = Open();
  ScriptedUser::Click(page, kRecheck);
  runtime_.Loop().DispatchPending();
  EXPECT_EQ(page.ItemText(kTitle), kRecheckFine);
  EXPECT_EQ(page.Item(kTitle)->textColour, kGreen);
  host_.running.clear();
  ScriptedUser::Click(page, kRecheck);
  runtime_.Loop().DispatchPending();
  EXPECT_EQ(page.ItemText(kTitle), kRecheckProblem);
  EXPECT_EQ(page.Item(kTitle)->textColour, kRed);
}

// The dialog handler records the tree's first item and closes the list with OK, and any message
// box is answered OK. The rfind(…, 0) == 0 check tests for a prefix. SelectKeyType(0, 0) at the
// end restores the key type for later tests.
TEST_F(EnvCheckPageTest, TheContainerButtonOpensTheListForTheKeyType) {
  struct Case {
    int keyType;
    const char* root;  // the tree's first item
  };
  // Without a key of type 2603 the list has no medium; with one it opens
  // the key (none is plugged here, so the list names the medium alone).
  for (Case c : {Case{0, "未发现介质"}, Case{2804, "未发现介质"}, Case{2603, "海泰3.0("}}) {
    SelectKeyType(c.keyType, 1);
    CEnvCheckPage& page = Open();
    std::string first;
    static_cast<HeadlessBackend&>(runtime_.GetBackend())
        .User()
        .OnDialog("CContainerListDlg", [&](Window& w) {
          auto items = w.TreeItems(containerlist::kTree);
          if (!items.empty()) first = items[0].text;
          ScriptedUser::Click(w, kIdOk);
        });
    static_cast<HeadlessBackend&>(runtime_.GetBackend()).User().AnswerMessageBox(kIdOk);
    ScriptedUser::Click(page, kContainers);
    runtime_.Loop().DispatchPending();
    EXPECT_EQ(first.rfind(c.root, 0), 0u) << c.keyType << " " << first;
  }
  SelectKeyType(0, 0);
}

// The fixture's machine state comes from EnvCheckPageTest's constructor. SetUp only loads a
// simulator scenario serving SKFAPI20050.so (version 1.0, folder ht) with the content "library
// bytes".
class EnvRepairTest : public EnvCheckPageTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Running());
    Json::Value d;
    d["version"] = "1.0";
    d["folder"] = "ht";
    d["fileName"] = "SKFAPI20050.so";
    d["localPath"] = "{sys}";
    d["base64"] = platform::crypt::Base64Encode("library bytes");
    Json::Value scenario;
    scenario["drivers"].append(d);
    ASSERT_TRUE(sim_.LoadScenario(scenario));
  }
  // Points the driver catalogue at the simulator, with the given f elements.
  void WriteDrivers(const std::string& files) {
    testenv::WriteFile(CEnvCheckPage::DriverCataloguePath(),
                       "<d><p urlPath=\"" + sim_.BaseUrl() +
                           "/drivers\" localPath=\"{sys}\" folderName=\"ht\" "
                           "dirverVersion=\"1.0\">" +
                           files + "</p></d>");
  }
  // Clears the events first, so that each repair's progress events can be checked on their own.
  // The click is dispatched before the title is read.
  std::string Repair(CEnvCheckPage& page) {
    host_.events.clear();
    ScriptedUser::Click(page, kRepair);
    runtime_.Loop().DispatchPending();
    return page.ItemText(kTitle);
  }
  simtest::AuthoritySim sim_;
};

// UAC is 0 in both the registry and the entry, so settings fail only on the site value: 1 where 2
// is wanted, or a missing key. One 404 among the downloads gives the partial text with one
// failure, in orange. With only a missing key, the title still reads kRepairFailed in red, yet the
// check afterwards is all fine. Every repair opens with the waiting progress text and ends by
// closing it.
TEST_F(EnvRepairTest, RepairResults) {
  struct Case {
    const char* what;
    bool serviceRuns;
    const char* drivers;
    bool keyMissing;  // the site entry's key is missing (else it holds 1 where 2 is wanted)
    const char* title;
    Color colour;
    bool fineAfter;
  };
  const Case cases[] = {
      {"everything comes back", false, "<f fileName=\"SKFAPI20050.so\"/>", false, kRepairAll,
       kGreen, true},
      {"a download answered 404", false,
       "<f fileName=\"SKFAPI20050.so\"/><f fileName=\"absent.so\"/>", false,
       "提示：部分修复成功，失败1个。", kOrange, false},
      {"only a missing key", true, "", true, kRepairFailed, kRed, true},
      {"nothing comes back", true, "<f fileName=\"absent.so\"/>", true, kRepairFailed, kRed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deletes the HKCU hive and the system folder, so each case starts without the site key and
    // without driver files.
    fs::remove(reg::HiveFile(reg::Root::kCurrentUser));
    fs::remove_all(platform::paths::SystemFolder());
    if (!c.keyMissing) SetDword(kSite, "http", 1);
    SetDword(kUac, "1201", 0);
    WriteRegister("2", "0");
    WriteDrivers(c.drivers);
    host_.running.clear();
    if (c.serviceRuns) host_.running.insert(ServiceProgramName());
    CEnvCheckPage& page = Open();
    ASSERT_FALSE(page.AllFine());
    EXPECT_EQ(Repair(page), c.title);
    EXPECT_EQ(page.Item(kTitle)->textColour, c.colour);
    EXPECT_EQ(page.AllFine(), c.fineAfter);
    ASSERT_GE(host_.events.size(), 2u);
    EXPECT_EQ(host_.events.front(), std::string("progress ") + kRepairWaiting);
    EXPECT_EQ(host_.events.back(), "progress closed");
    // The rows were checked again after the repair.
    EXPECT_EQ(Row(kRowSettings), "IE的设置：正常");
  }
  // A healthy machine needs nothing.
  WriteDrivers("");
  host_.running = {ServiceProgramName()};
  CEnvCheckPage& page = Open();
  ASSERT_TRUE(page.AllFine());
  // An all-fine page reports that no repair is needed and shows no progress.
  EXPECT_EQ(Repair(page), kRepairNotNeeded);
  EXPECT_EQ(page.Item(kTitle)->textColour, kGreen);
  EXPECT_TRUE(host_.events.empty());
}

// The silent repair starts the service (its only event) and shows no progress or box. The rows and
// the title keep their earlier findings until RunEnvironmentCheck runs again; after that, the
// fetched library is in the system folder.
TEST_F(EnvRepairTest, TheSilentRepairKeepsTheRowsAsFound) {
  SetDword(kSite, "http", 1);
  SetDword(kUac, "1201", 1);
  WriteRegister("2", "1");
  WriteDrivers("<f fileName=\"SKFAPI20050.so\"/>");
  host_.running.clear();
  CEnvCheckPage& page = Open();
  page.RunAutomaticRepair();
  EXPECT_TRUE(host_.events == std::vector<std::string>{"start " + ServiceProgramName()});
  EXPECT_EQ(Row(kRowSettings), "IE的设置：安全站点存在问题，需要修复数：1");
  EXPECT_EQ(Row(kRowDrivers), "UKey驱动：文件已损坏，需要修复文件数：1");
  EXPECT_EQ(page.ItemText(kTitle), kTitleStart);
  // What it repaired shows at the next check.
  EXPECT_TRUE(page.RunEnvironmentCheck());
  EXPECT_EQ(testenv::ReadFile(platform::paths::SystemFolder() + "/SKFAPI20050.so"),
            "library bytes");
}

// The dialog base units are set before the page is built from the template. The page and every
// listed item then take the fixed sizes and rectangles of the large-font table, including the
// login row and the container button.
TEST_F(EnvCheckPageTest, LargeFontsGiveTheFixedPixelLayout) {
  static_cast<HeadlessBackend&>(runtime_.GetBackend()).SetDialogBaseUnits({8, 15});
  page_ = std::make_unique<CEnvCheckPage>(host_);
  ASSERT_TRUE(page_->Create(EnvCheckTemplate(), &parent_));
  EXPECT_EQ(page_->Bounds().width, kLargeWidth);
  EXPECT_EQ(page_->Bounds().height, kLargeHeight);
  for (const auto& [id, rect] : EnvCheckLargeFontLayout())
    EXPECT_EQ(page_->ItemRect(id), rect) << id;
  EXPECT_EQ(page_->ItemRect(kRowLogin), (Rect{100, 312, 200, 18}));
  EXPECT_EQ(page_->ItemRect(kContainers), (Rect{610, 286, 100, 30}));
}

// The clock timer fires every 60000 ms of the virtual clock. At 59999 ms the row still shows the
// old time; one more millisecond fires the timer, and the row takes the host's new time.
TEST_F(EnvCheckPageTest, TheTimeRowFollowsTheClock) {
  CEnvCheckPage& page = Open();
  EXPECT_EQ(page.TimerPeriod(kTimerClock), 60000);
  host_.time = "2026-12-13 08:01:00";
  runtime_.Loop().AdvanceBy(59999);
  EXPECT_EQ(Row(kRowTime), "本地时间：2026-12-13 08:00:00");
  runtime_.Loop().AdvanceBy(1);
  EXPECT_EQ(Row(kRowTime), "本地时间：2026-12-13 08:01:00");
}

}  // namespace
