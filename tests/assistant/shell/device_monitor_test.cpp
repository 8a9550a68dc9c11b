// The device monitor and the certificate panel on the headless backend and
// the virtual clock, with real soft keys: notifications come through the
// monitor's callback as the real monitor gives them, keys are read through
// the soft key's SKF libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/core/startup_values.h"
#include "assistant/keys/key_type.h"
#include "assistant/keys/provider_marker.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/shell/panel_texts.h"
#include "platform/certstore/cert_store.h"
#include "platform/devices/device_monitor.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"
#include "tests/assistant/shell/fake_shell_system.h"
#include "platform/paths.h"
#include "tests/assistant/assistant_log.h"
#include "tests/components/seal/seal_test_support.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

using namespace mainids;
using namespace platform::ui;

namespace {

// Exact whole-line match, not a substring search, so the log check below must give the complete
// line text.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// Builds a USB device interface path from a vendor id, a product id and a serial, with a fixed
// class GUID at the end. The tests vary only the ids and the serial to choose which key type, if
// any, the window recognises.
std::string Usb(const char* vid, const char* pid, const std::string& serial) {
  return std::string("\\\\?\\usb#vid_") + vid + "&pid_" + pid + "#" + serial +
         "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

// Each test gets its own runtime on a virtual clock, so timers fire only when the test advances
// the loop. The fake system writes into the same headless backend, so process operations appear in
// one event record next to window events.
class DeviceMonitorTest : public ::testing::Test {
 protected:
  // Runs once per suite: the soft key libraries and the seal component must be loadable before any
  // window is created, and a failed ASSERT here stops the whole suite.
  static void SetUpTestSuite() {
    ASSERT_TRUE(softukey::InstallLibraries());
    // The window hosts the seal component by class id; here its library
    // comes from the build instead of the install folder.
    ASSERT_TRUE(platform::dispatch::LoadComponentLibrary(testenv::BinDir() + "/MakeSealV6.so"));
  }

  // runtime_ is declared before system_, so Backend() already refers to a constructed runtime when
  // the fake system is built from it.
  DeviceMonitorTest()
      : runtime_(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>()),
        system_(Backend()) {}

  HeadlessBackend& Backend() { return static_cast<HeadlessBackend&>(runtime_.GetBackend()); }
  EventLoop& Loop() { return runtime_.Loop(); }

  // The window after its start-up timers have run (no key plugged in yet,
  // unless the test made one).
  CMainDlg& Open() {
    dlg_ = std::make_unique<CMainDlg>(system_);
    EXPECT_TRUE(dlg_->CreateMain());
    dlg_->Show(ShowCommand::Show);
    // 500 ms outlasts the start-up key checks, which the main-window tests show at 100 and 400 ms,
    // so they are over before any device arrives.
    Loop().AdvanceBy(500);
    return *dlg_;
  }
  // A notification from the monitor's thread, then the time for the key
  // type's check timer and the seal count.
  void Arrive(const std::string& name) {
    system_.Arrive(name);
    // 600 ms covers the key check's wait and the seal count timer; the seal test shows the count
    // has not arrived at 200 ms but has by 600.
    Loop().AdvanceBy(600);
  }
  void Remove(const std::string& name) {
    system_.Remove(name);
    // A removal needs only a short advance: its effects are in place within 10 ms of the callback.
    Loop().AdvanceBy(10);
  }
  std::vector<std::string> BalloonTexts() {
    std::vector<std::string> out;
    for (const BalloonRecord& b : Backend().Balloons())
      out.push_back(b.balloon.title + "|" + b.balloon.body);
    return out;
  }
  int Kills(const std::string& name) {
    int n = 0;
    // Counts exact kill records. The fake system records a kill and returns 0; it never ends a
    // process.
    for (const std::string& e : Backend().Events()) n += e == "kill " + name;
    return n;
  }

  Runtime runtime_;
  FakeSystem system_;
  std::unique_ptr<CMainDlg> dlg_;
};

TEST_F(DeviceMonitorTest, A2603KeyArrivesIntoThePanelAndLeavesIt) {
  CMainDlg& dlg = Open();
  // The options set the owner and organisation of the key's certificate; the key is read with two
  // certificates, as certCount shows below.
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0001", "--cn 张三 --org 奥瓦测试"));
  // Vendor 5448 with product 0003 is read as a 2603 key.
  Arrive(Usb("5448", "0003", "HT0001"));

  const KeyState& k = dlg.GetKeyState();
  EXPECT_EQ(k.keyPresent, 1);
  EXPECT_EQ(k.certCount, 2);
  EXPECT_EQ(k.keyTypeName, "海泰3.0");
  EXPECT_EQ(k.keyTypeTag, "ht");
  EXPECT_EQ(CurrentKeyType(), 2603);
  EXPECT_EQ(k.deviceSerial, "HT0001");
  EXPECT_EQ(dlg.ItemText(kOwnerValue), "张三");
  EXPECT_EQ(dlg.ItemText(kChannelValue), "奥瓦市法人全钥宝");
  EXPECT_EQ(dlg.ItemText(kAlgorithmValue), "SM2");
  EXPECT_EQ(dlg.ItemText(kMediumValue), "UKey（海泰3.0）");
  EXPECT_EQ(dlg.ItemText(kValidityValue),
            k.notBefore.substr(0, 10) + " 到 " + k.notAfter.substr(0, 10));
  EXPECT_EQ(dlg.ItemText(kStatusLeft), "电子钥匙 海泰3.0 已连接.");
  EXPECT_EQ(dlg.ItemText(kSealValue), "UKey内 无 电子印章");
  EXPECT_TRUE(dlg.IsItemVisible(kOwnerValue));
  EXPECT_FALSE(dlg.IsItemVisible(kPicturePanel));
  EXPECT_EQ(BalloonTexts().back(), "海泰3.0已连接|设备内有2张证书,证书状态正常!");
  // The signing certificate went into the user's store "MY".
  auto store = platform::certstore::CertStore::OpenSystemStore("MY");
  ASSERT_TRUE(store);
  // Reading the key also put its signing certificate into the MY store, found by the owner's name.
  EXPECT_TRUE(store->FindBySubject("张三"));

  // The marker is set before the removal so the check below shows that the removal resets it to
  // -1.
  SetProviderMarker(7);
  // The key is pulled from the soft key first, so any read after the notification finds no device.
  ASSERT_EQ(softukey::Run("pull HT0001"), 0);
  Remove(Usb("5448", "0003", "HT0001"));
  // Removing the key ends the service program exactly once.
  EXPECT_EQ(Kills(ServiceProgramName()), 1);
  EXPECT_EQ(ProviderMarker(), -1);
  EXPECT_EQ(k.keyPresent, 0);
  EXPECT_EQ(CurrentKeyType(), 0);
  EXPECT_EQ(k.keyTypeName, "海泰3.0");  // the removed key's name stays
  EXPECT_TRUE(k.deviceSerial.empty());
  EXPECT_EQ(BalloonTexts().back(), "设备移除|设备标识:海泰3.0");
  EXPECT_EQ(dlg.ItemText(kStatusLeft), "未检测到电子钥匙USBKey.");
  EXPECT_TRUE(dlg.IsItemVisible(kPicturePanel));
  EXPECT_FALSE(dlg.IsItemEnabled(kSealViewer));
  // The removal also takes the certificate back out of the MY store.
  EXPECT_FALSE(store->FindBySubject("张三"));
}

TEST_F(DeviceMonitorTest, A2804KeyWithUpperCaseIdsArrivesAfterItsDelay) {
  CMainDlg& dlg = Open();
  ASSERT_TRUE(softukey::CreateKey(2804, "GX0001", "--alg rsa --cn 李四"));
  // Upper-case hex in the vendor id still selects the 2804 key type.
  system_.Arrive(Usb("D44F", "0803", "GX0001"));
  Loop().AdvanceBy(450);
  EXPECT_EQ(dlg.GetKeyState().keyPresent, 0) << "the 2804 check waits 500 ms";
  // At 450 ms the key has not been read and by 550 ms it has, which brackets the 500 ms wait of
  // the 2804 check.
  Loop().AdvanceBy(100);
  EXPECT_EQ(dlg.GetKeyState().keyPresent, 1);
  EXPECT_EQ(dlg.GetKeyState().keyTypeTag, "ht20575");
  EXPECT_EQ(dlg.ItemText(kOwnerValue), "李四");
  EXPECT_EQ(dlg.ItemText(kAlgorithmValue), AlgorithmName(dlg.GetKeyState().signatureAlgorithm));
}

TEST_F(DeviceMonitorTest, OtherDevicesChangeNothingButEveryRemovalEndsTheService) {
  CMainDlg& dlg = Open();
  size_t balloons = Backend().Balloons().size();
  for (const std::string& name :
       {Usb("1d99", "0001", "X1"), Usb("1677", "0101", "X2"), Usb("5448", "0004", "X3"),
        std::string("\\\\?\\hid#something#{4d1e55b2-f16f-11cf-88cb-001111000030}"),
        std::string("\\\\?\\usb#vid_54")}) {
    // Each name is another vendor, another product of vendor 5448, another device class or a
    // cut-off path, and none of them is read as a key.
    Arrive(name);
    Remove(name);
  }
  EXPECT_EQ(Backend().Balloons().size(), balloons);
  EXPECT_EQ(dlg.GetKeyState().keyPresent, 0);
  // No arrival started the 2603 check timer; -1 means no timer is running.
  EXPECT_EQ(dlg.TimerPeriod(kTimerCheckKey2603), -1);
  // Five names give five kills: every removal ends the service, whatever device it names.
  EXPECT_EQ(Kills(ServiceProgramName()), 5);
}

TEST_F(DeviceMonitorTest, AKeyWithoutCertificatesShowsTheNoCertificateBalloon) {
  CMainDlg& dlg = Open();
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0002", "--no-certs"));
  Arrive(Usb("5448", "0003", "HT0002"));
  EXPECT_EQ(BalloonTexts().back(), "海泰3.0设备已连接|设备内无证书,请联系奥瓦CA制作证书.");
  EXPECT_EQ(dlg.GetKeyState().certCount, 0);
  EXPECT_EQ(dlg.ItemText(kChannelValue), "UKey内无数字证书，请在线下证或联系客服.");
  // Without a certificate the owner field shows a dash and the picture panel stays up in place of
  // the details.
  EXPECT_EQ(dlg.ItemText(kOwnerValue), "-");
  EXPECT_TRUE(dlg.IsItemVisible(kPicturePanel));
}

TEST_F(DeviceMonitorTest, AKeyPulledWhileItsCheckWaitsIsNotShown) {
  CMainDlg& dlg = Open();
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0003"));
  system_.Arrive(Usb("5448", "0003", "HT0003"));
  // The key is gone before its check timer fires, so the delayed read finds nothing and the panel
  // keeps the no-key picture.
  ASSERT_EQ(softukey::Run("pull HT0003"), 0);
  Remove(Usb("5448", "0003", "HT0003"));
  Loop().AdvanceBy(600);
  EXPECT_EQ(dlg.GetKeyState().keyPresent, 0);
  EXPECT_TRUE(dlg.IsItemVisible(kPicturePanel));
}

TEST_F(DeviceMonitorTest, ManyPlugsAndPullsEndInTheStateOfTheLast) {
  CMainDlg& dlg = Open();
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0004", "--cn 王五"));
  const std::string name = Usb("5448", "0003", "HT0004");
  // Each arrival is followed by its removal within 50 ms, before the check could read the key;
  // only the final arrival, given 600 ms, is read.
  for (int i = 0; i < 20; ++i) {
    system_.Arrive(name);
    Loop().AdvanceBy(50);
    system_.Remove(name);
    Loop().AdvanceBy(50);
  }
  system_.Arrive(name);
  Loop().AdvanceBy(600);
  EXPECT_EQ(dlg.GetKeyState().keyPresent, 1);
  EXPECT_EQ(dlg.ItemText(kOwnerValue), "王五");
}

TEST_F(DeviceMonitorTest, RefreshRereadsTheKeyByItsTag) {
  CMainDlg& dlg = Open();
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0005", "--cn 赵六"));
  Arrive(Usb("5448", "0003", "HT0005"));
  // Changes the certificate on the key while it stays plugged in, so only a reread can show the
  // new owner.
  ASSERT_EQ(softukey::Run("certify HT0005 --cn 钱七"), 0);
  // Refresh starts the check timer chosen by the key's type tag, here the 2603 one, which the
  // main-window tests show with a 500 ms period.
  ScriptedUser::Click(dlg, kRefresh);
  Loop().AdvanceBy(600);
  EXPECT_EQ(dlg.ItemText(kOwnerValue), "钱七");
}

TEST_F(DeviceMonitorTest, ANotificationSourceThatCannotBeWatchedIsReported) {
  // WatchDevices now returns false, and the window reports that in a message box as soon as it is
  // opened.
  system_.watchable = false;
  Open();
  ASSERT_FALSE(Backend().MessageBoxes().empty());
  EXPECT_EQ(Backend().MessageBoxes().front().text, "Register AZ_USB error");
}

// The balloon body follows the days-left text: negative means expired, 0 to 90 gives a countdown,
// 91 reads as normal, and text that is not a number counts as 0.
TEST(ArrivalBalloon, FollowsTheDaysLeft) {
  struct Case {
    const char* daysLeft;
    const char* body;
  } cases[] = {
      {"-1", "设备内有2张证书,证书已过期.\n请使用CA证书助手延期或致电400-555-0100!"},
      {"0", "设备内有2张证书,证书将在 0 天后过期.\n请使用CA证书助手延期或致电400-555-0100!"},
      {"90", "设备内有2张证书,证书将在 90 天后过期.\n请使用CA证书助手延期或致电400-555-0100!"},
      {"91", "设备内有2张证书,证书状态正常!"},
      {"abc", "设备内有2张证书,证书将在 0 天后过期.\n请使用CA证书助手延期或致电400-555-0100!"},
  };
  for (const Case& c : cases) EXPECT_EQ(ArrivalBalloonBody(2, c.daysLeft), c.body) << c.daysLeft;
}

// Only the OIDs listed map to names: one RSA OID and two SM2 OIDs, while the sha256 RSA OID and
// the empty string fall back to the unknown text. DisplayDate keeps the first ten characters, so
// the shorter values pass through unchanged. SealCountText switches to its "none" wording at zero.
TEST(CertificatePanelTexts, AlgorithmsDatesAndSeals) {
  EXPECT_EQ(AlgorithmName("1.2.840.113549.1.1.5"), "RSA");
  EXPECT_EQ(AlgorithmName("1.2.840.113549.1.1.11"), "未知");
  EXPECT_EQ(AlgorithmName("1.2.156.10197.1.501"), "SM2");
  EXPECT_EQ(AlgorithmName("1.2.156.10197.1.301"), "SM2");
  EXPECT_EQ(AlgorithmName(""), "未知");
  EXPECT_EQ(DisplayDate("2026-12-12 10:00:00"), "2026-12-12");
  EXPECT_EQ(DisplayDate("2026-12"), "2026-12");
  EXPECT_EQ(DisplayDate("20261212"), "20261212");
  EXPECT_EQ(SealCountText(0), "UKey内 无 电子印章");
  EXPECT_EQ(SealCountText(2), "UKey内有 2 个电子印章");
}

// KeyState is filled by hand and FillCertificatePanel is called directly, so the panel's mapping
// is tested with no device involved.
TEST_F(DeviceMonitorTest, ThePanelFollowsKeyState) {
  CMainDlg& dlg = Open();
  struct Case {
    const char* algorithm;
    const char* shown;
  } cases[] = {{"1.2.840.113549.1.1.5", "RSA"},
               {"1.2.840.113549.1.1.11", "未知"},
               {"1.2.156.10197.1.501", "SM2"}};
  for (const Case& c : cases) {
    KeyState& k = dlg.GetKeyState();
    k.certCount = 2;
    k.keyPresent = 1;
    k.owner = "孙八";
    k.serialNumber = "0A1B";
    k.notBefore = "2026-01-02 03:04:05";
    k.notAfter = "2027-01-02 03:04:05";
    k.keyTypeName = "海泰3.0";
    k.signatureAlgorithm = c.algorithm;
    dlg.FillCertificatePanel();
    EXPECT_EQ(dlg.ItemText(kAlgorithmValue), c.shown);
    EXPECT_EQ(dlg.ItemText(kValidityValue), "2026-01-02 到 2027-01-02");
    EXPECT_EQ(dlg.ItemText(kSerialValue), "0A1B");
  }
}

// With no certificate FillCertificatePanel overwrites the issuer name in the key state itself,
// while the panel shows a dash and the channel text turns red.
TEST_F(DeviceMonitorTest, WithoutACertificateTheIssuerIsTheAuthoritysName) {
  CMainDlg& dlg = Open();
  KeyState& k = dlg.GetKeyState();
  k.certCount = 0;
  k.issuerName = "TELUSM2";
  dlg.FillCertificatePanel();
  EXPECT_EQ(k.issuerName, "奥瓦信安公司");
  EXPECT_EQ(dlg.ItemText(kIssuerValue), "-");
  EXPECT_EQ(dlg.Item(kChannelValue)->textColour, Rgb(255, 0, 0));
}

TEST_F(DeviceMonitorTest, AStoreThatCannotBeWrittenIsOnlyLogged) {
  CMainDlg& dlg = Open();
  // A file where the store's folder would be: nothing can be registered.
  std::string folder = platform::certstore::StoreFolder("MY");
  std::string parent = folder.substr(0, folder.rfind('/'));
  platform::paths::MakeDirs(parent.substr(0, parent.rfind('/')));
  testenv::WriteFile(parent, "not a folder");
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0006", "--cn 吴十"));
  Arrive(Usb("5448", "0003", "HT0006"));
  EXPECT_EQ(dlg.ItemText(kOwnerValue), "吴十");
  EXPECT_TRUE(Contains(testlog::LogLines(), "[Success]:注册证书CertOpenSystemStore失败 , 返回值: 0..."));
}

TEST_F(DeviceMonitorTest, CopyButtonsNeedACertificate) {
  CMainDlg& dlg = Open();
  SetClipboardText("before");
  // With certCount 0 the copy button refuses: the clipboard keeps its old text and the tip line
  // turns red.
  dlg.GetKeyState().certCount = 0;
  // The button is shown by hand, since without a key the panel keeps it hidden.
  dlg.ShowItem(kCopyOwner, true);
  ScriptedUser::Click(dlg, kCopyOwner);
  Loop().DispatchPending();
  EXPECT_EQ(ClipboardText(), "before");
  EXPECT_EQ(dlg.ItemText(kTipLine), "UKey内无数字证书，无法复制。");
  EXPECT_EQ(dlg.Item(kTipLine)->textColour, Rgb(255, 0, 0));

  // Copying reads the owner and serial straight from KeyState at the time of the click.
  dlg.GetKeyState().certCount = 2;
  dlg.GetKeyState().owner = "周九";
  dlg.GetKeyState().serialNumber = "1234ABCD";
  ScriptedUser::Click(dlg, kCopyOwner);
  Loop().DispatchPending();
  EXPECT_EQ(ClipboardText(), "周九");
  EXPECT_EQ(dlg.ItemText(kTipLine), "证书通用名复制成功。");
  EXPECT_EQ(dlg.Item(kTipLine)->textColour, Rgb(0, 0, 255));
  dlg.ShowItem(kCopySerial, true);
  ScriptedUser::Click(dlg, kCopySerial);
  Loop().DispatchPending();
  EXPECT_EQ(ClipboardText(), "1234ABCD");
  EXPECT_EQ(dlg.ItemText(kTipLine), "证书序列号复制成功。");
}

TEST_F(DeviceMonitorTest, AKeyWithTwoSealsShowsTheirCountAndTheViewerShowsThem) {
  CMainDlg& dlg = Open();
  ASSERT_TRUE(softukey::CreateKey(2603, "HT0005", "--cn 李明"));
  const sealtest::Bytes tiny = sealtest::TinyPng();
  std::string png = testenv::TempDir() + "/seal.png";
  testenv::WriteFile(png, std::string(tiny.begin(), tiny.end()));
  ASSERT_EQ(softukey::Run("seal add HT0005 --name 公司公章 --image " + png), 0);
  ASSERT_EQ(softukey::Run("seal add HT0005 --name 法人代表印鉴 --image " + png), 0);

  system_.Arrive(Usb("5448", "0003", "HT0005"));
  // At 200 ms the key has been read, but the seal count timer has not fired yet.
  Loop().AdvanceBy(200);  // the key is read; the count waits for its timer
  EXPECT_EQ(dlg.ItemText(kSealValue), "UKey内 无 电子签章");
  Loop().AdvanceBy(400);
  EXPECT_EQ(dlg.ItemText(kSealValue), "UKey内有 2 个电子印章");
  for (int id : {kBulletSeal, kSealCaption, kSealValue, kSealViewer})
    EXPECT_TRUE(dlg.IsItemVisible(id)) << id;
  EXPECT_TRUE(dlg.IsItemEnabled(kSealViewer));

  // The viewer lists both, shows the first one's number, and the second
  // one's picture once the holder chooses it.
  std::string heading, number;
  std::vector<std::string> names;
  // Runs when the viewer opens: it reads the heading, the combo's names and the number field, then
  // chooses the second seal, which makes the viewer write that seal's picture to a file.
  Backend().User().OnDialog("CSealViewerDlg", [&](Window& viewer) {
    heading = viewer.ItemText(1060);
    names = viewer.ComboItems(1162);
    number = viewer.ItemText(1122);
    ScriptedUser::Choose(viewer, 1162, 1);
  });
  ASSERT_TRUE(ScriptedUser::Click(dlg, kSealViewer));
  Loop().AdvanceBy(10);
  EXPECT_EQ(heading, "UKey内有 2 个电子印章");
  EXPECT_EQ(names, (std::vector<std::string>{"公司公章", "法人代表印鉴"}));
  EXPECT_EQ(number, "10001");
  std::string picture;
  for (const std::string& e : Backend().Events())
    if (e.rfind("picture CSealViewerDlg 1151 ", 0) == 0) picture = e.substr(28);
  std::string shown;
  ASSERT_TRUE(platform::files::ReadFile(picture, shown)) << picture;
  // Both seals were added from the same PNG, so the written picture must equal it byte for byte.
  EXPECT_EQ(shown, std::string(tiny.begin(), tiny.end()));

  ASSERT_EQ(softukey::Run("pull HT0005"), 0);
  Remove(Usb("5448", "0003", "HT0005"));
  // Pulling the key disables the viewer button again.
  EXPECT_FALSE(dlg.IsItemEnabled(kSealViewer));
}

}  // namespace
