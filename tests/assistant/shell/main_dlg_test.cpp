// The main window with the headless backend on the virtual clock: its
// initialisation, tabs and certificate area, tip colours, tray icon and
// menu, messages from other threads, and window behaviour.
#include "assistant/shell/main_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ios>
#include <new>
#include <stdexcept>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assistant/service/service_address.h"
#include "assistant/shell/assistant_app.h"
#include "assistant/shell/dialog_templates.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/core/startup_values.h"
#include "platform/instance/single_instance.h"
#include "tests/assistant/shell/fake_shell_system.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"
#include "tests/support/test_env.h"

using namespace mainids;
using namespace platform::ui;

namespace {

// HostPath maps the Windows-style path into the test root, which gives the same file the
// fixed-config readers use.
void WriteFixedConfig(const std::string& text) {
  testenv::WriteFile(platform::paths::HostPath("C:\\ORVA\\KestoClient\\config\\config.ini"), text);
}

// Each test gets a fresh runtime on a virtual clock, and the fake system records into the same
// backend, so one event record shows window, process and network activity in order.
class MainDlgTest : public ::testing::Test {
 protected:
  MainDlgTest()
      : runtime_(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>()),
        system_(Backend()) {}

  HeadlessBackend& Backend() { return static_cast<HeadlessBackend&>(runtime_.GetBackend()); }
  EventLoop& Loop() { return runtime_.Loop(); }

  // Creates the window and shows it as the application's modal run would.
  CMainDlg& Open() {
    // The clock is not advanced here, so no start-up timer has fired yet; each test decides when
    // they run.
    dlg_ = std::make_unique<CMainDlg>(system_);
    EXPECT_TRUE(dlg_->CreateMain());
    dlg_->Show(ShowCommand::Show);
    return *dlg_;
  }

  // Events of the record from the first that starts with `from`.
  std::vector<std::string> EventsStartingWith(const std::vector<std::string>& prefixes) {
    // Keeps the record's order and tests each event against every prefix in turn, so an event that
    // matches two prefixes is listed twice.
    std::vector<std::string> out;
    for (const std::string& e : Backend().Events())
      for (const std::string& p : prefixes)
        if (e.rfind(p, 0) == 0) out.push_back(e);
    return out;
  }

  Runtime runtime_;
  FakeSystem system_;
  std::unique_ptr<CMainDlg> dlg_;
};

TEST_F(MainDlgTest, InitialisationRunsItsStepsInOrder) {
  Open();
  // The expected start-up order: the window and tray icon, a check and start of one service, the
  // child pages in creation order with the environment page making its own first check, a second
  // service, the network check, then a kill of each listed program. Only events with the listed
  // prefixes are compared, so other records in between do not affect the result.
  std::vector<std::string> expected = {
      "create CMainDlg",       "tray add 309 tip=数字证书助手",
      "running? Solvane.exe",  "start Solvane.exe",
      "create CEnvCheckPage",  "running? Solvane.exe",  // the page's first check
      "create CPinChangePage",
      "create CUnlockPage",    "create CSmsVerifyPage",
      "create CAuthCodePage",  "create CIssuePage",
      "create CPinCheckPage",  "running? Tamberlin.exe",
      "start Tamberlin.exe",   "online?",
      "kill GEUU20575.exe",    "kill GXClient.exe",
      "kill ClientServer.exe", "kill ROZIServers.exe",
      "kill gxSer.exe",        "kill XAssistant.exe",
      "kill CAService.exe",
  };
  EXPECT_EQ(EventsStartingWith({"create", "tray", "running?", "start", "online?", "kill"}),
            expected);
}

TEST_F(MainDlgTest, InitialisationStartsTheTimersWithTheirPeriods) {
  CMainDlg& dlg = Open();
  struct Timer {
    int id;
    int period;
  };
  for (Timer t :
       {Timer{kTimerHover, 50}, Timer{kTimerUpdateCheck, 30000}, Timer{kTimerCheckKey2804, 400},
        Timer{kTimerCheckKey2603, 100}, Timer{kTimerEnvironmentCheck, 5000}})
    EXPECT_EQ(dlg.TimerPeriod(t.id), t.period) << t.id;
  // The renewal poll timer is not started at start-up; -1 means no timer is running.
  EXPECT_EQ(dlg.TimerPeriod(kTimerRenewalPoll), -1);
  // The once timers kill themselves; the repeating ones go on.
  Loop().AdvanceBy(5000);
  for (int id : {kTimerCheckKey2804, kTimerCheckKey2603, kTimerEnvironmentCheck, kTimerSealCount})
    EXPECT_EQ(dlg.TimerPeriod(id), -1) << id;
  EXPECT_EQ(dlg.TimerPeriod(kTimerHover), 50);
  EXPECT_EQ(dlg.TimerPeriod(kTimerUpdateCheck), 30000);
}

TEST_F(MainDlgTest, InitialisationLeavesTheWindowAsDescribed) {
  CMainDlg& dlg = Open();
  EXPECT_EQ(dlg.Title(), "证书服务助手");
  EXPECT_FALSE(dlg.Style() & kWindowCaption);
  EXPECT_TRUE(dlg.Style() & kWindowMinimizeBox);
  EXPECT_EQ(dlg.Icon(), kImgTrayIcon);
  ASSERT_EQ(dlg.SystemMenu().items.size(), 2u);
  EXPECT_TRUE(dlg.SystemMenu().items[0].separator);
  EXPECT_EQ(dlg.SystemMenu().items[1].command, kSysCmdAbout);
  EXPECT_EQ(dlg.SystemMenu().items[1].text, "关于 Sarvenet(&A)...");
  EXPECT_EQ(dlg.ItemText(kStatusRight), "V2.2.6");
  EXPECT_TRUE(dlg.IsItemVisible(kStatusRight));
  // The window region is the whole window rectangle with its origin at 0,0.
  EXPECT_EQ(dlg.Region(), (Rect{0, 0, dlg.Bounds().width, dlg.Bounds().height}));
  // Controls of the template with their texts and states.
  EXPECT_EQ(dlg.ItemText(kPicturePanel), "NoneKey");
  EXPECT_FALSE(dlg.IsItemEnabled(kRenewal));
  EXPECT_FALSE(dlg.IsItemVisible(kCertDownload));
  EXPECT_EQ(dlg.Item(kChannelCaption)->textColour, Rgb(0x9B, 0x9B, 0x9B));
  EXPECT_EQ(dlg.Item(kAlgorithmValue)->textColour, Rgb(0x37, 0x37, 0x37));
  EXPECT_EQ(dlg.Item(kOwnerCaption)->textColour, Rgb(0x66, 0x66, 0x66));
  const Menu& menu = dlg.PopupMenu();
  ASSERT_EQ(menu.items.size(), 4u);
  EXPECT_TRUE(menu.items[0].isDefault);
  EXPECT_TRUE(menu.Find(kCmdSettings)->grayed);
  EXPECT_EQ(menu.Find(kCmdPortal)->text, "服务门户(&H)");
  EXPECT_EQ(menu.Find(kCmdEnvironment)->text, "环境检测(&E)");
  EXPECT_EQ(menu.Find(kCmdExit)->text, "退出助手(&E)");
  // No child page is visible until a tab or an action shows one.
  for (auto& page : dlg.Pages()) EXPECT_FALSE(page->IsVisible()) << page->ClassName();
}

TEST_F(MainDlgTest, NetworkFlagIsTakenOnceAtStart) {
  for (bool online : {true, false}) {
    system_.online = online;
    Open();
    // 0 means online and -1 offline. The flag is read once when the window opens and is not read
    // again when the network changes during the next 30 s.
    EXPECT_EQ(NetworkConnectedFlag(), online ? 0 : -1);
    system_.online = !online;
    Loop().AdvanceBy(30000);
    EXPECT_EQ(NetworkConnectedFlag(), online ? 0 : -1);
    // The runtime and the fake system carry over to the next round, so the event record keeps
    // growing across rounds.
    dlg_.reset();
  }
}

TEST_F(MainDlgTest, TheUpdateCheckStartsAfterThirtySecondsOnlyWhenOnline) {
  for (bool online : {true, false}) {
    system_.online = online;
    // Counts are taken relative to before, since the record still holds the first round's entries.
    size_t before = EventsStartingWith({"run detached"}).size();
    Open();
    Loop().AdvanceBy(29999);
    EXPECT_EQ(EventsStartingWith({"run detached"}).size(), before);
    Loop().AdvanceBy(1);
    // The update check fires at exactly 30000 ms, and only when the start-up network check found a
    // connection does it hand work to RunDetached.
    EXPECT_EQ(EventsStartingWith({"run detached"}).size(), before + (online ? 1 : 0)) << online;
    dlg_.reset();
  }
}

TEST_F(MainDlgTest, RunningPluginServiceIsNotStartedAgain) {
  // Both services are already running, so the start-up checks find them and start nothing.
  system_.running = {"Solvane.exe", "Tamberlin.exe"};
  Open();
  EXPECT_TRUE(EventsStartingWith({"start"}).empty());
}

TEST_F(MainDlgTest, FixedConfigurationGivesSkinAndServiceAddress) {
  struct Case {
    const char* file;  // null: no file
    int skin;
    const char* address;
    Rect pageBounds;
  };
  const Rect standard{5, 105, 747, 344}, wide{5, 140, 1000, 430};
  // No file gives skin 2 with no address, and so does an empty flag. Flag 3 switches to the wide
  // page layout, and a flag that is not a number gives skin 0 with the standard layout.
  const Case cases[] = {
      {nullptr, 2, "", standard},
      {"[skin]\nflag=\n[server]\nserverIP=http://ca.example/cams\n", 2, "http://ca.example/cams",
       standard},
      {"[skin]\nflag=3\n", 3, "", wide},
      {"[skin]\nflag=abc\n", 0, "", standard},
  };
  for (const Case& c : cases) {
    // Files persist between rounds, so each case overwrites the last; the first case runs before
    // any file exists.
    if (c.file) WriteFixedConfig(c.file);
    // The stale value proves that opening the window replaces the address, even with an empty one.
    SetServiceAddress("stale");
    CMainDlg& dlg = Open();
    EXPECT_EQ(SkinNumber(), c.skin) << (c.file ? c.file : "(none)");
    EXPECT_EQ(ServiceAddress(), c.address);
    // The one address every service call is made to.
    EXPECT_EQ(ServiceUrl("/certApi/checkPay.xml"),
              std::string(c.address) + "/certApi/checkPay.xml");
    EXPECT_EQ(dlg.Page("CIssuePage")->Bounds(), c.pageBounds);
    dlg_.reset();
  }
}

TEST_F(MainDlgTest, LargeFontsGiveTheFixedPixelLayout) {
  // With dialog base units of 8 by 15 the window takes a fixed 768 by 485 size, and each control
  // listed in LargeFontLayout gets its listed rectangle.
  Backend().SetDialogBaseUnits({8, 15});
  CMainDlg& dlg = Open();
  EXPECT_EQ(dlg.Bounds().width, 768);
  EXPECT_EQ(dlg.Bounds().height, 485);
  for (const auto& [id, rect] : LargeFontLayout()) EXPECT_EQ(dlg.ItemRect(id), rect) << id;
  EXPECT_EQ(dlg.ItemRect(kStatusRight), (Rect{604, 464, 150, 18}));
}

TEST_F(MainDlgTest, WithoutAKeyTheStartShowsTheCertificateTabWithThePicture) {
  CMainDlg& dlg = Open();
  // 100 ms lets the 2603 start-up check run and find no key.
  Loop().AdvanceBy(100);
  EXPECT_EQ(dlg.CurrentTab(), kPageCertificate);
  EXPECT_TRUE(dlg.IsItemVisible(kPicturePanel));
  EXPECT_EQ(dlg.Item(kPicturePanel)->image, kImgNoKeyPicture);
  for (int id : {kOwnerValue, kPinChange, kPinCheck, kTipLine, kCopyOwner, kSealValue})
    EXPECT_FALSE(dlg.IsItemVisible(id)) << id;
  EXPECT_FALSE(dlg.IsItemEnabled(kRenewal));
  // The active tab shows its base image id plus one.
  EXPECT_EQ(dlg.Item(kTabCertificate)->image, kImgTabCertificate + 1);
}

TEST_F(MainDlgTest, TabsShowTheirPagesAndTheCertificateAreaRules) {
  CMainDlg& dlg = Open();
  // A key with certificates is faked in KeyState, so the certificate tab shows the details instead
  // of the picture.
  dlg.GetKeyState().certCount = 2;
  dlg.GetKeyState().keyPresent = 1;
  ScriptedUser::Click(dlg, kTabEnvironment);
  Loop().DispatchPending();
  EXPECT_TRUE(dlg.Page("CEnvCheckPage")->IsVisible());
  EXPECT_FALSE(dlg.IsItemVisible(kPicturePanel));
  EXPECT_FALSE(dlg.IsItemVisible(kOwnerValue));
  EXPECT_EQ(dlg.Item(kTabEnvironment)->image, kImgTabEnvironment + 1);
  EXPECT_EQ(dlg.Item(kTabCertificate)->image, kImgTabCertificate);

  ScriptedUser::Click(dlg, kTabGuide);
  Loop().DispatchPending();
  EXPECT_FALSE(dlg.Page("CEnvCheckPage")->IsVisible());
  EXPECT_TRUE(dlg.IsItemVisible(kPicturePanel));
  EXPECT_EQ(dlg.Item(kPicturePanel)->image, kImgGuidePicture);
  EXPECT_FALSE(dlg.IsItemVisible(kPinChange));

  ScriptedUser::Click(dlg, kTabCertificate);
  Loop().DispatchPending();
  EXPECT_FALSE(dlg.IsItemVisible(kPicturePanel));
  for (int id : {kOwnerValue, kSerialValue, kPinChange, kPinRecovery, kTipLine, kCopySerial})
    EXPECT_TRUE(dlg.IsItemVisible(id)) << id;
  EXPECT_TRUE(dlg.IsItemEnabled(kRenewal));
  EXPECT_FALSE(dlg.IsItemVisible(kSealValue));  // no seals on the key

  ScriptedUser::Click(dlg, kTabDownload);
  Loop().DispatchPending();
  EXPECT_TRUE(dlg.Page("CIssuePage")->IsVisible());
  EXPECT_EQ(dlg.CurrentTab(), kPageDownload);
}

TEST_F(MainDlgTest, LockedCertificateAreaStaysHiddenOnTheCertificateTab) {
  CMainDlg& dlg = Open();
  dlg.GetKeyState().certCount = 2;
  ScriptedUser::Click(dlg, kPinChange);
  Loop().DispatchPending();
  EXPECT_TRUE(dlg.Page("CPinChangePage")->IsVisible());
  EXPECT_FALSE(dlg.IsItemVisible(kOwnerValue));
  // While the area is locked it stays hidden even on the certificate tab, and showing that tab
  // still hides the PIN change page; after unlocking, showing the tab brings the details back.
  dlg.LockCertificateArea(true);
  dlg.ShowPage(kPageCertificate);
  EXPECT_FALSE(dlg.IsItemVisible(kOwnerValue));
  EXPECT_FALSE(dlg.Page("CPinChangePage")->IsVisible());
  dlg.LockCertificateArea(false);
  dlg.ShowPage(kPageCertificate);
  EXPECT_TRUE(dlg.IsItemVisible(kOwnerValue));
}

TEST_F(MainDlgTest, TabImagesChangeOnlyWithSkinTwo) {
  // With skin 1 the tab images keep their base ids whatever page is shown.
  WriteFixedConfig("[skin]\nflag=1\n");
  CMainDlg& dlg = Open();
  dlg.ShowPage(kPageEnvironment);
  EXPECT_EQ(dlg.Item(kTabEnvironment)->image, kImgTabEnvironment);
  EXPECT_EQ(dlg.Item(kTabCertificate)->image, kImgTabCertificate);
}

TEST_F(MainDlgTest, ShowTipColoursByName) {
  CMainDlg& dlg = Open();
  struct Case {
    const char* name;
    Color colour;
  };
  for (Case c :
       {Case{"blue", Rgb(0, 0, 255)}, Case{"red", Rgb(255, 0, 0)}, Case{"yellow", Rgb(255, 102, 0)},
        Case{"green", Rgb(255, 0, 0)}, Case{"", Rgb(255, 0, 0)}}) {
    dlg.ShowTip(std::string("tip ") + c.name, c.name);
    EXPECT_EQ(dlg.ItemText(kTipLine), std::string("tip ") + c.name);
    EXPECT_EQ(dlg.Item(kTipLine)->textColour, c.colour) << c.name;
    EXPECT_TRUE(dlg.IsItemVisible(kTipLine));
  }
}

TEST_F(MainDlgTest, ActionsNeedingACertificateSayThereIsNone) {
  CMainDlg& dlg = Open();
  for (int id : {kPinRecovery, kRenewal}) {
    dlg.SetItemText(kTipLine, "");
    // With no certificate in KeyState, both commands only write the no-certificate tip in red.
    dlg.PostMessage(kMsgCommand, id);
    Loop().DispatchPending();
    EXPECT_EQ(dlg.ItemText(kTipLine), "您的UKey中不存在数字证书，请联系我公司客服400-555-0100");
    EXPECT_EQ(dlg.Item(kTipLine)->textColour, Rgb(255, 0, 0));
  }
}

TEST_F(MainDlgTest, RefreshStartsTheCheckTimerOfTheKeysTag) {
  struct Case {
    const char* tag;
    int period2804;
    int period2603;
  };
  for (Case c :
       {Case{"ht20575", 500, -1}, Case{"ht", -1, 500}, Case{"hs", -1, -1}, Case{"", -1, -1}}) {
    CMainDlg& dlg = Open();
    // By 400 ms both start-up checks have fired and stopped, so any check timer seen afterwards
    // was started by Refresh.
    Loop().AdvanceBy(400);  // the start-up checks are over
    ASSERT_EQ(dlg.TimerPeriod(kTimerCheckKey2804), -1);
    dlg.GetKeyState().keyTypeTag = c.tag;
    dlg.PostMessage(kMsgCommand, kRefresh);
    Loop().DispatchPending();
    EXPECT_EQ(dlg.TimerPeriod(kTimerCheckKey2804), c.period2804) << c.tag;
    EXPECT_EQ(dlg.TimerPeriod(kTimerCheckKey2603), c.period2603) << c.tag;
    dlg_.reset();
  }
}

TEST_F(MainDlgTest, StatusTextFromAnotherThreadLandsInTheRightField) {
  CMainDlg& dlg = Open();
  dlg.ShowItem(kStatusRight, false);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    std::string text = "正在检测新版本...";
    // SendMessage blocks the worker until the window's thread has handled the message, so the
    // pointer to the local text stays valid while it is used.
    dlg.SendMessage(kMsgStatusText, reinterpret_cast<intptr_t>(text.c_str()));
    returned = true;  // the text lives until here
  });
  // RunUntil pumps the loop on the test thread for up to 5000 ms, and that pumping is what lets
  // the blocked SendMessage complete.
  EXPECT_TRUE(Loop().RunUntil([&] { return returned.load(); }, 5000));
  worker.join();
  EXPECT_EQ(dlg.ItemText(kStatusRight), "正在检测新版本...");
  EXPECT_TRUE(dlg.IsItemVisible(kStatusRight));
}

TEST_F(MainDlgTest, HandOverReachesItsHandlerAndReturns) {
  CMainDlg& dlg = Open();
  std::atomic<bool> returned{false};
  std::thread bridge([&] {
    std::string body = "{\"function\":\"SOF_ApplyCertNew\"}";
    // The body is passed as a raw pointer, and the string lives until SendMessage returns.
    dlg.SendMessage(kMsgHandOver, reinterpret_cast<intptr_t>(body.c_str()));
    returned = true;
  });
  EXPECT_TRUE(Loop().RunUntil([&] { return returned.load(); }, 5000));
  bridge.join();
}

TEST_F(MainDlgTest, TrayMenuCommands) {
  CMainDlg& dlg = Open();
  // The scripted user answers the next popup menu with this command.
  Backend().User().ChooseMenuCommand(kCmdPortal);
  dlg.PostMessage(kMsgTrayCallback, kTrayId, kMsgRButtonUp);
  Loop().DispatchPending();
  Loop().DispatchPending();
  ASSERT_EQ(Backend().OpenedUrls().size(), 1u);
  EXPECT_EQ(Backend().OpenedUrls()[0], ServicePortalAddress());
  EXPECT_EQ(Backend().Events().back(),
            std::string("open ") + ServicePortalAddress() + " maximised");

  Backend().User().ChooseMenuCommand(kCmdEnvironment);
  ScriptedUser::Click(dlg, kMenuButton);
  Loop().DispatchPending();
  Loop().DispatchPending();
  EXPECT_TRUE(dlg.Page("CEnvCheckPage")->IsVisible());

  Backend().User().ChooseMenuCommand(kCmdSettings);  // greyed: nothing happens
  ScriptedUser::Click(dlg, kMenuButton);
  Loop().DispatchPending();
  // The greyed item cannot be chosen, so the menu returns 0 and no command follows.
  EXPECT_EQ(Backend().Events().back(), "menu -> 0");
}

// A file-scope value so that the plain function RecordExit can set it. It is reset to -1 before
// each command so that a 0 left from an earlier command cannot pass.
int g_exitCode = -1;
void RecordExit(int code) {
  g_exitCode = code;
}

TEST_F(MainDlgTest, BothExitCommandsRemoveTheTrayIconAndEndWithZero) {
  CMainDlg& dlg = Open();
  dlg.SetExitHandler(RecordExit);
  for (int command : {kCmdExit, kCmdExitOld}) {
    g_exitCode = -1;
    // The first exit command removed the icon, so it is added back to check that the second
    // command removes it as well.
    if (!Backend().HasTrayIcon(kTrayId)) {
      TrayIconData icon;
      icon.id = kTrayId;
      TrayAdd(icon);
    }
    dlg.PostMessage(kMsgCommand, command);
    Loop().DispatchPending();
    EXPECT_EQ(g_exitCode, 0) << command;
    EXPECT_FALSE(Backend().HasTrayIcon(kTrayId)) << command;
  }
}

TEST(MainDlgExitTest, ExitFromTheTrayMenuEndsTheProcessWithZero) {
  std::string transcript = testenv::Root() + "/exit-transcript.txt";
  // Runs in a forked child, since the real exit handler ends the process; the transcript file
  // carries the child's backend record back to the parent. std::exit(3) is reached only if the
  // loop returns without an exit, and that fails the expected code 0.
  EXPECT_EXIT(
      {
        auto backend = std::make_unique<HeadlessBackend>();
        backend->SetTranscriptFile(transcript);
        backend->User().ChooseMenuCommand(kCmdExit);
        Runtime runtime(std::move(backend), std::make_unique<VirtualClock>());
        CMainDlg dlg(ShellSystem::Real());
        dlg.CreateMain();
        dlg.PostMessage(kMsgTrayCallback, kTrayId, kMsgRButtonUp);
        runtime.Loop().RunUntil([] { return false; }, 5000);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  std::string record = testenv::ReadFile(transcript);
  size_t removed = record.find("tray delete 309");
  ASSERT_NE(removed, std::string::npos) << record;
  // The exit is recorded after the tray icon is deleted.
  EXPECT_NE(record.find("exit", removed), std::string::npos) << record;
}

TEST_F(MainDlgTest, TrayIconCallbackShowsTheWindowAndResetsTheTip) {
  CMainDlg& dlg = Open();
  ScriptedUser::Click(dlg, kHideButton);
  Loop().DispatchPending();
  EXPECT_FALSE(dlg.IsVisible());
  EXPECT_TRUE(Backend().HasTrayIcon(kTrayId));
  // Left button down on the tray icon shows the hidden window and brings it to the foreground; a
  // later mouse move resets the tooltip to the window title.
  dlg.PostMessage(kMsgTrayCallback, kTrayId, kMsgLButtonDown);
  Loop().DispatchPending();
  EXPECT_TRUE(dlg.IsVisible());
  EXPECT_EQ(runtime_.Foreground(), &dlg);
  dlg.PostMessage(kMsgTrayCallback, kTrayId, kMsgMouseMove);
  Loop().DispatchPending();
  EXPECT_EQ(Backend().TrayTip(kTrayId), "证书服务助手");
}

TEST_F(MainDlgTest, WindowKeepsRunningWhenClosedOrGivenEnterAndEscape) {
  CMainDlg& dlg = Open();
  ScriptedUser::PressKey(dlg, kKeyReturn);
  ScriptedUser::PressKey(dlg, kKeyEscape);
  Loop().DispatchPending();
  EXPECT_TRUE(dlg.IsCreated());
  EXPECT_TRUE(dlg.IsVisible());
  // Close only hides the window: it stays created and the tray icon remains.
  dlg.PostMessage(kMsgClose);
  Loop().DispatchPending();
  EXPECT_TRUE(dlg.IsCreated());
  EXPECT_FALSE(dlg.IsVisible());
  EXPECT_TRUE(Backend().HasTrayIcon(kTrayId));
  // Keys typed into a page reach the window's filter too: no page is lost.
  dlg.Show(ShowCommand::Show);
  // Return and Escape typed into each page neither destroy the page nor change whether it is
  // visible.
  for (const auto& page : dlg.Pages()) {
    bool visible = page->IsVisible();
    for (int key : {kKeyReturn, kKeyEscape}) ScriptedUser::PressKey(*page, key);
    Loop().DispatchPending();
    EXPECT_TRUE(page->IsCreated()) << page->ClassName();
    EXPECT_EQ(page->IsVisible(), visible) << page->ClassName();
  }
  EXPECT_TRUE(dlg.IsVisible());
  ScriptedUser::Click(dlg, kMinimiseButton);
  Loop().DispatchPending();
  EXPECT_TRUE(dlg.IsMinimised());
}

TEST_F(MainDlgTest, FreePointDragsAndAboutBoxOpensFromTheSystemMenu) {
  CMainDlg& dlg = Open();
  // A left button press at 400,20 is recorded as a drag of the window.
  dlg.PostMessage(kMsgLButtonDown, 400, 20);
  // Registered before the system command, so the scripted user checks the about box and closes it
  // with OK when it opens; the destroy record shows the box really closed.
  Backend().User().OnDialog("CAboutDlg", [](Window& about) {
    // Its icon, its one line of text and its OK button, nothing more.
    std::vector<std::string> shown;
    for (const auto& c : about.Controls())
      shown.push_back(std::string(KindName(c->kind)) + " " + c->text);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"picture ", "label 证书助手 1.1 版", "button 确定"}));
    ScriptedUser::Click(about, kIdOk);
  });
  dlg.PostMessage(kMsgSysCommand, kSysCmdAbout);
  Loop().DispatchPending();
  const auto& events = Backend().Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "drag CMainDlg"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "destroy CAboutDlg"), events.end());
}

TEST_F(MainDlgTest, HoverGivesTheFocusToTheButtonUnderTheCursor) {
  CMainDlg& dlg = Open();
  Rect b = dlg.Bounds();
  Rect change = dlg.ItemRect(kPinChange);
  Backend().User().MoveCursor({b.x + change.x + 5, b.y + change.y + 5});
  // Each 50 ms advance gives the hover timer one run to move the focus.
  Loop().AdvanceBy(50);
  EXPECT_EQ(dlg.FocusItem(), kPinChange);
  Backend().User().MoveCursor({b.x + 2, b.y + b.height - 2});
  Loop().AdvanceBy(50);
  // Near the bottom-left corner the cursor is over the left status field, which then takes the
  // focus.
  EXPECT_EQ(dlg.FocusItem(), kStatusLeft);
  // A hidden or disabled button is never the window under the cursor: it
  // neither takes the focus nor keeps it.
  dlg.ShowItem(kRenewal, true);
  dlg.EnableItem(kRenewal, false);
  for (int id : {kRenewal, kCertDownload}) {
    Rect r = dlg.ItemRect(id);
    Backend().User().MoveCursor({b.x + r.x + 5, b.y + r.y + 5});
    Loop().AdvanceBy(50);
    EXPECT_EQ(dlg.FocusItem(), kStatusLeft) << id;
  }
  dlg.ShowItem(kPinChange, true);
  Backend().User().MoveCursor({b.x + change.x + 5, b.y + change.y + 5});
  Loop().AdvanceBy(50);
  ASSERT_EQ(dlg.FocusItem(), kPinChange);
  // The cursor still rests over the hidden button, yet the next hover pass moves the focus to
  // kStatusLeft.
  dlg.ShowItem(kPinChange, false);
  Loop().AdvanceBy(50);
  EXPECT_EQ(dlg.FocusItem(), kStatusLeft);
}

TEST_F(MainDlgTest, BalloonsAreCutToTheTrayByteLimits) {
  CMainDlg& dlg = Open();
  std::string body(130, 'a');
  for (int i = 0; i < 100; ++i) body += "证";  // 2 bytes each in the ANSI code page
  std::string title = std::string(62, 't') + "书";
  dlg.ShowBalloon(body, title);
  ASSERT_EQ(Backend().Balloons().size(), 1u);
  const Balloon& shown = Backend().Balloons()[0].balloon;
  // 130 a's take 130 bytes, and 62 whole characters add 124, giving 254; a 63rd character would
  // reach 256.
  EXPECT_EQ(platform::text::ToGbk(shown.body).size(), 254u);  // never half a character
  // The title's 62 bytes plus one two-byte character go over the title limit, so that character is
  // dropped whole.
  EXPECT_EQ(shown.title, std::string(62, 't'));
  dlg.ShowBalloon("设备内有2张证书,证书状态正常!", "海泰3.0已连接");
  // Texts within both limits pass through unchanged.
  EXPECT_EQ(Backend().Balloons()[1].balloon.body, "设备内有2张证书,证书状态正常!");
  EXPECT_EQ(Backend().Balloons()[1].balloon.title, "海泰3.0已连接");
}

TEST_F(MainDlgTest, ProgressPopupShowsItsTextCentred) {
  CMainDlg& dlg = Open();
  dlg.ShowProgress("正在连接服务器,请稍候......");
  Window* popup = nullptr;
  for (Window* w : runtime_.Windows())
    if (w->ClassName() == "CProgressPopup") popup = w;
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_EQ(popup->ItemText(1089), "正在连接服务器,请稍候......");
  Size screen = Backend().ScreenSize();
  // The popup is centred horizontally on the screen, with integer division.
  EXPECT_EQ(popup->Bounds().x, (screen.width - popup->Bounds().width) / 2);
  dlg.CloseProgress();
  EXPECT_FALSE(popup->IsCreated());
}

TEST_F(MainDlgTest, SecondCopyRaisesTheHiddenOrMinimisedWindow) {
  // Points the single-instance channel at a folder under the test root.
  setenv("XDG_RUNTIME_DIR", (testenv::Root() + "/run").c_str(), 1);
  CMainDlg& dlg = Open();
  platform::instance::SingleInstance first(kInstanceName);
  ASSERT_EQ(first.Acquire(), platform::instance::AcquireResult::First);
  // The listener runs on its own thread, so it hands RaiseWindow to the window's loop with Invoke
  // and returns the result to the second copy.
  first.Listen([this](const std::string& title) {
    bool raised = false;
    Loop().Invoke([&] { raised = CAssistantApp::RaiseWindow(title); });
    return raised;
  });
  for (ShowCommand state : {ShowCommand::Hide, ShowCommand::Minimize}) {
    dlg.Show(state);
    // Clears the recorded foreground window so the check below proves the raise set it.
    runtime_.NoteForeground(nullptr);
    std::atomic<int> answer{-1};
    std::thread second([&] {
      platform::instance::SingleInstance copy(kInstanceName);
      answer = copy.RequestRaise(kMainWindowTitle) ? 1 : 0;
    });
    // The loop has to run here, since the listener's Invoke waits for this thread to dispatch it.
    EXPECT_TRUE(Loop().RunUntil([&] { return answer.load() != -1; }, 5000));
    second.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_TRUE(dlg.IsVisible());
    EXPECT_FALSE(dlg.IsMinimised());
    EXPECT_EQ(runtime_.Foreground(), &dlg);
  }
  first.StopListening();
}

TEST(AssistantAppTest, EmbeddingArgumentsAreRecognised) {
  struct Case {
    std::vector<std::string> args;
    bool embedding;
  };
  // Embedding is asked for with a leading - or / on Embedding or Automation, in either letter case
  // as shown, anywhere in the list; the bare word does not count.
  const Case cases[] = {
      {{}, false},
      {{"-start"}, false},
      {{"-Embedding"}, true},
      {{"/automation"}, true},
      {{"embedding"}, false},
      {{"-start", "/Embedding"}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CAssistantApp::AsksForEmbedding(c.args), c.embedding)
        << (c.args.empty() ? "" : c.args.back());
}

}  // namespace

namespace {

// A machine whose process snapshot fails with an exception once armed.
class ThrowingSystem : public FakeSystem {
 public:
  using FakeSystem::FakeSystem;
  // When set, each process query throws before it is recorded, so a test can make the environment
  // check fail at a chosen moment.
  std::function<void()> thrower;
  bool IsProcessRunning(const std::string& name) override {
    if (thrower) thrower();
    return FakeSystem::IsProcessRunning(name);
  }
};

TEST_F(MainDlgTest, ExceptionsOfTheSilentRepairEndInTheirMessageBoxes) {
  struct Case {
    std::function<void()> thrower;
    const char* box;
  };
  // bad_alloc, ios_base::failure and any other exception each end in their own message box text.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, "文件修复失败！错误码：-8011"},
      {[] { throw std::ios_base::failure("disk"); }, "文件修复失败！错误码：-8012"},
      {[] { throw std::runtime_error("other"); }, "文件修复失败！错误码：-8013"},
  };
  for (const Case& c : cases) {
    ThrowingSystem system(Backend());
    CMainDlg dlg(system);
    ASSERT_TRUE(dlg.CreateMain());
    // Armed after CreateMain, so start-up's process checks run normally and only the timed check
    // throws.
    system.thrower = c.thrower;
    size_t before = EventsStartingWith({"messagebox"}).size();
    // The 5 s environment-check timer starts the silent repair, and the exception ends in exactly
    // one new message box.
    Loop().AdvanceBy(5000);
    std::vector<std::string> boxes = EventsStartingWith({"messagebox"});
    ASSERT_EQ(boxes.size(), before + 1) << c.box;
    EXPECT_NE(boxes.back().find(c.box), std::string::npos) << boxes.back();
    // Disarmed before the window is destroyed at the end of the iteration.
    system.thrower = nullptr;
  }
}

TEST_F(MainDlgTest, FiveSecondsAfterStartTheEnvironmentIsRepairedSilently) {
  for (bool serviceRuns : {false, true}) {
    system_.running.clear();
    if (serviceRuns) system_.running.insert("Solvane.exe");
    CMainDlg& dlg = Open();
    auto starts = [&] { return EventsStartingWith({"start Solvane.exe"}).size(); };
    size_t before = starts();
    // The silent repair has not run at 4999 ms; it runs at exactly 5000.
    Loop().AdvanceBy(4999);
    EXPECT_EQ(starts(), before);
    Loop().AdvanceBy(1);
    // The check found the service missing and the repair started it; the
    // page's title keeps its first text (the silent repair shows nothing).
    EXPECT_EQ(starts(), before + (serviceRuns ? 0 : 1)) << serviceRuns;
    EXPECT_EQ(dlg.Page("CEnvCheckPage")->ItemText(1241),
              "【环境检测】一键检测数字证书使用环境，安全无忧使用!");
    EXPECT_TRUE(EventsStartingWith({"messagebox"}).empty());
    dlg_.reset();
  }
}

}  // namespace

// The jobs of the web bridge as the main window takes them (message 1226 on
// its own thread): the page each opens and what it fills.
TEST_F(MainDlgTest, HandOverOpensThePageOfEachJob) {
  CMainDlg& dlg = Open();
  // Each body string outlives its SendMessage call, as in the hand-over test above.
  auto send = [&](const std::string& body) {
    dlg.SendMessage(kMsgHandOver, reinterpret_cast<intptr_t>(body.c_str()));
  };
  auto visiblePages = [&] {
    std::set<std::string> out;
    for (const auto& page : dlg.Pages())
      if (page->IsVisible()) out.insert(page->ClassName());
    return out;
  };
  CChildPage* issue = dlg.Page("CIssuePage");
  ASSERT_NE(issue, nullptr);

  // An apply job opens the download page with mode 1198 checked, fills both codes, leaves the
  // fields and button enabled, and starts the download at once.
  send("{\"function\":\"SOF_ApplyCertNew\",\"applyid\":\"申请一\",\"certid\":\"D1\","
       "\"adminid\":\"\",\"uniqueId\":\"Q1\",\"issueType\":\"update\"}");
  EXPECT_EQ(visiblePages(), std::set<std::string>{"CIssuePage"});
  EXPECT_EQ(dlg.CurrentTab(), kPageDownload);
  EXPECT_FALSE(dlg.IsItemVisible(kPicturePanel));
  EXPECT_TRUE(issue->IsItemChecked(1198));
  EXPECT_FALSE(issue->IsItemChecked(1197));
  EXPECT_EQ(issue->ItemText(1044), "申请一");
  EXPECT_EQ(issue->ItemText(1045), "D1");
  for (int id : {1044, 1045, 1199}) EXPECT_TRUE(issue->IsItemEnabled(id)) << id;
  // The download ran at once and said why it could not go on (no key).
  EXPECT_EQ(issue->ItemText(1041), "您的电脑未插入Ukey，请插入UKey下载证书，错误码：-8868");
  const BridgeRequest& request = dlg.GetBridgeRequest();
  EXPECT_EQ(request.function, "");  // started: a later tab click does not repeat it
  EXPECT_EQ(request.applyid, "申请一");
  EXPECT_EQ(request.uniqueId, "Q1");
  EXPECT_EQ(request.issueType, "");  // kept for system issues only

  // An issue job with a postpone type checks mode 1197 and disables both code fields and the
  // button.
  send("{\"function\":\"SOF_IssueCertNew\",\"applyid\":\"SM2\",\"certid\":\"C1\","
       "\"adminid\":\"A1\",\"issueType\":\"postpone\"}");
  EXPECT_EQ(visiblePages(), std::set<std::string>{"CIssuePage"});
  EXPECT_TRUE(issue->IsItemChecked(1197));
  EXPECT_FALSE(issue->IsItemChecked(1198));
  EXPECT_EQ(issue->ItemText(1044), "SM2");
  EXPECT_EQ(issue->ItemText(1045), "C1");
  for (int id : {1044, 1045, 1199}) EXPECT_FALSE(issue->IsItemEnabled(id)) << id;
  // This job's no-key error carries a different code from the apply job's.
  EXPECT_EQ(issue->ItemText(1041), "您的电脑未插入Ukey，请插入UKey下载证书，错误码：-8760");
  EXPECT_EQ(request.adminid, "A1");
  EXPECT_EQ(request.issueType, "postpone");

  // Update and seal jobs each open their own page in place of the download page.
  send("{\"function\":\"SOF_UpdateCert\"}");
  EXPECT_EQ(visiblePages(), std::set<std::string>{"CPinCheckPage"});
  send("{\"function\":\"SOF_UpdateSeal\"}");
  EXPECT_EQ(visiblePages(), std::set<std::string>{"CPinChangePage"});

  // Jobs that are none: nothing opens, and nothing of an earlier job stays.
  for (const char* body : {"", "not json", "{\"applyid\":\"X\"}", "{\"function\":7}",
                           "[\"SOF_ApplyCertNew\"]", "{\"function\":\"SOF_Other\"}"}) {
    SCOPED_TRACE(body);
    // A named but unknown job goes first, so each following body must clear the fields it left;
    // the stored text and fields then come only from that body.
    send("{\"function\":\"SOF_Other\",\"applyid\":\"old\"}");
    send(body);
    // The PIN change page opened by the seal job stays the only visible page.
    EXPECT_EQ(visiblePages(), std::set<std::string>{"CPinChangePage"});
    EXPECT_EQ(request.text, body);
    // A body keeps a function name only when it is itself the unknown job, and keeps applyid only
    // when it carries the X value.
    EXPECT_EQ(request.function, std::string_view(body).find("SOF_Other") != std::string_view::npos
                                    ? "SOF_Other"
                                    : "");
    EXPECT_EQ(request.applyid, std::string_view(body).find("\"X\"") != std::string_view::npos
                                   ? "X"
                                   : "");
  }
}

TEST_F(MainDlgTest, IssuePageChecksCodesAndModeBeforeDownloading) {
  CMainDlg& dlg = Open();
  dlg.ShowPage(kPageDownload);
  CChildPage* issue = dlg.Page("CIssuePage");
  ASSERT_NE(issue, nullptr);
  auto click = [&](int id) {
    EXPECT_TRUE(ScriptedUser::Click(*issue, id));
    Loop().DispatchPending();
  };
  // No codes.
  issue->SetItemChecked(1198, true);
  click(1199);
  EXPECT_EQ(issue->ItemText(1041),
            "错误提示：请您确保申请记录码和证书下载码均不为空，请重新输入，错误码：-8060");
  // Codes but no mode.
  issue->SetItemChecked(1198, false);
  issue->TypeItemText(1044, "U1");
  issue->TypeItemText(1045, "D1");
  click(1199);
  EXPECT_EQ(issue->ItemText(1041), "请您选择正确的操作类型！，错误码：-8067");
  // The two buttons choose one mode.
  click(1197);
  click(1198);
  EXPECT_TRUE(issue->IsItemChecked(1198));
  EXPECT_FALSE(issue->IsItemChecked(1197));
  click(1199);
  EXPECT_EQ(issue->ItemText(1041), "您的电脑未插入Ukey，请插入UKey下载证书，错误码：-8868");
  // A system issue needs the operator a web page names.
  click(1197);
  click(1199);
  EXPECT_EQ(issue->ItemText(1041), "未正确收到发证操作人员的ID，错误码：-8767");
}
