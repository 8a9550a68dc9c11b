// CMainDlg: creation, the initialisation in its fixed order, and the
// dispatch of commands, timers and messages.
#include "assistant/shell/main_dlg.h"

#include "assistant/environment/env_check_page.h"
#include "assistant/bridge/web_bridge.h"
#include "assistant/flows/issue/auth_code_page.h"
#include "assistant/flows/issue/issue_flow.h"
#include "assistant/flows/issue/issue_page.h"
#include "assistant/shell/csp_pin_dlg.h"
#include "assistant/shell/issue_key_ops.h"
#include "assistant/flows/pin/pin_change_page.h"
#include "assistant/flows/pin/pin_check_page.h"
#include "assistant/flows/unlock/sms_verify_page.h"
#include "assistant/flows/renewal/renewal_flow.h"
#include "assistant/flows/unlock/unlock_flow.h"
#include "assistant/shell/renewal_key_ops.h"
#include "assistant/flows/unlock/unlock_page.h"
#include "assistant/service/service_address.h"
#include "assistant/shell/about_dlg.h"
#include "assistant/core/config.h"
#include "assistant/core/diag_log.h"
#include "assistant/shell/dialog_templates.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/shell/skin.h"
#include "assistant/core/startup_values.h"
#include "platform/csp/csp.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"

using namespace mainids;
using platform::ui::Rect;
using platform::ui::Rgb;
using platform::ui::ShowCommand;

namespace {

// Client programs of other authorities that take the same keys.
constexpr const char* kConflictingPrograms[] = {
    "GEUU20575.exe", "GXClient.exe",   "ClientServer.exe", "ROZIServers.exe",
    "gxSer.exe",     "XAssistant.exe", "CAService.exe",
};

// The class name chooses which page type CreateChildPages builds; only the generic CChildPage
// fallback uses templateId.
struct PagePlacement {
  const char* className;
  int templateId;
};
// Creation order of the child pages.
constexpr PagePlacement kPages[] = {
    {"CEnvCheckPage", 371},  {"CPinChangePage", 290}, {"CUnlockPage", 328},
    {"CSmsVerifyPage", 329}, {"CAuthCodePage", 325},  {"CIssuePage", 369},
    {"CPinCheckPage", 422},
};

}  // namespace

CMainDlg::CMainDlg(ShellSystem& system) : Window("CMainDlg"), system_(system) {}

// The device notifications stop first, and then the CSP PIN prompt is cleared. That lambda
// captures this and calls through cspPin_, so leaving it registered would let a CSP call into a
// window that is being destroyed.
CMainDlg::~CMainDlg() {
  // No notification or job may reach the window while it goes away.
  StopDeviceNotifications();
  platform::csp::SetPinPrompt(nullptr);
  webBridge_.reset();
  Destroy();
}

// Creates the window without a modal loop; Run shows the same template modally.
bool CMainDlg::CreateMain() {
  return Create(MainDialogTemplate(), nullptr);
}

int CMainDlg::Run() {
  return DoModal(MainDialogTemplate(), nullptr);
}

// The order matters. Step 9 lays out the pages using the skin that step 8 reads. Step 11 colours
// pages_, so it must run after the pages exist. Step 16 takes its region from the size after step
// 10's possible resize.
bool CMainDlg::OnInitDialog() {
  // 1. The About entry of the system menu.
  platform::ui::MenuItem separator;
  separator.separator = true;
  // A separator goes in first, so the About entry sits apart from the standard system items.
  AppendSystemMenu(separator);
  platform::ui::MenuItem about;
  about.command = kSysCmdAbout;
  about.text = kAboutMenuText;
  AppendSystemMenu(about);
  // 2-4. Tray icon, pop-up menu, window icons.
  RegisterSkinImages(GetRuntime().Images());
  AddTrayIcon();
  LoadPopupMenu();
  SetIcon(kImgTrayIcon);
  // 5. The plug-in service; a failure to start it is not reported.
  if (!system_.IsProcessRunning(ServiceProgramName())) system_.StartHidden(ServiceProgramName());
  // 6. No key yet.
  keyState_.Reset();
  // 7. Frameless, with a minimise box.
  ModifyStyle(platform::ui::kWindowCaption, platform::ui::kWindowMinimizeBox);
  SetTitle(kMainWindowTitle);
  // 8. Skin and service address; the images of the buttons.
  ReadFixedConfiguration();
  LoadButtonImages();
  // 9. The pages of the flows and the hosted seal component; the PIN prompt
  // of the keys' CSPs, which on Windows each vendor's CSP shows itself.
  cspPin_ = std::make_unique<CspPinPrompt>(*this);
  // The prompt object is made before the callback is registered, so a CSP asking for a PIN always
  // finds cspPin_ set.
  platform::csp::SetPinPrompt(
      [this](const std::string& provider, std::string& pin) { return cspPin_->Ask(provider, pin); });
  // The page bounds depend on SkinNumber(), which ReadFixedConfiguration set in step 8.
  CreateChildPages();
  HostSealComponent();
  // 10. Large system fonts make the window too wide: fixed pixel layout.
  if (Bounds().width > 768) ApplyLargeFontLayout();
  // 11.
  CreateFontsAndLabels();
  // 12. The outside protection agent, when it is installed.
  if (!system_.IsProcessRunning("Tamberlin.exe")) system_.StartHidden("Tamberlin.exe");
  // 13-15.
  StartTimers();
  StartWebBridge();
  // The flag is set only here; the update-check timer started just before it reads the flag on
  // each tick.
  EvaluateNetworkFlag();
  // 16.
  Rect b = Bounds();
  // The region covers the window's whole current size, so it matches the 768 by 485 window when
  // the large-font layout has been applied.
  SetRegion({0, 0, b.width, b.height});
  // 17-19.
  KillConflictingPrograms();
  RegisterDeviceNotifications();
  ShowVersion();
  return true;
}

// The skin number comes from the fixed configuration's "skin"/"flag" value. It is logged so that
// the chosen layout can be seen in the diagnostics.
void CMainDlg::ReadFixedConfiguration() {
  SetSkinNumber(ParseSkinNumber(ReadFixedConfigValue("skin", "flag")));
  LoadServiceAddress();
  LogValue("skin " + std::to_string(SkinNumber()));
}

void CMainDlg::LoadButtonImages() {
  SetBackgroundImage(kImgBackground);
  SetItemImage(kTabCertificate, kImgTabCertificate);
  SetItemImage(kTabEnvironment, kImgTabEnvironment);
  SetItemImage(kTabGuide, kImgTabGuide);
  SetItemImage(kTabDownload, kImgTabDownload);
  SetItemImage(kMenuButton, kImgMenuButton);
  SetItemImage(kMinimiseButton, kImgMinimiseButton);
  SetItemImage(kHideButton, kImgHideButton);
  SetItemImage(kMyCertificate, kImgMyCertificate);
  SetItemImage(kRefresh, kImgRefresh);
  SetItemImage(kPinCheck, kImgPinCheck);
  SetItemImage(kPinChange, kImgPinChange);
  SetItemImage(kPinRecovery, kImgPinRecovery);
  SetItemImage(kRenewal, kImgRenewal);
  SetItemImage(kCertDownload, kImgCertDownload);
  SetItemImage(kCopyOwner, kImgCopy);
  SetItemImage(kCopySerial, kImgCopy);
  SetItemImage(kSealViewer, kImgSealViewer);
  // The loop is inclusive, so every id from kBulletFirst up to and including kBulletSeal gets the
  // bullet image.
  for (int id = kBulletFirst; id <= kBulletSeal; ++id) SetItemImage(id, kImgBullet);
  SetItemImage(kPicturePanel, kImgNoKeyPicture);
}

// Skin 3 places the pages at (5,140) with 1000 by 430; every other skin uses (5,105) with 747 by
// 344. All pages share these bounds and overlap.
void CMainDlg::CreateChildPages() {
  Rect bounds = SkinNumber() == 3 ? Rect{5, 140, 1000, 430} : Rect{5, 105, 747, 344};
  CUnlockPage* unlockPage = nullptr;
  CSmsVerifyPage* smsPage = nullptr;
  for (const PagePlacement& placement : kPages) {
    std::unique_ptr<CChildPage> page;
    std::string name = placement.className;
    if (name == "CEnvCheckPage") {
      page = std::make_unique<CEnvCheckPage>(EnvironmentFace());
    } else if (name == "CUnlockPage") {
      // The raw pointer stays valid after the move into pages_, because moving a unique_ptr does
      // not move the page itself.
      auto unlock = std::make_unique<CUnlockPage>(*this, unlockState_);
      unlockPage = unlock.get();
      page = std::move(unlock);
    } else if (name == "CSmsVerifyPage" && unlockPage) {
      // This branch needs the unlock page already built, which kPages' order ensures. Without it
      // the SMS page falls through to a plain CChildPage.
      auto sms = std::make_unique<CSmsVerifyPage>(*this, unlockState_, *unlockPage);
      smsPage = sms.get();
      page = std::move(sms);
    } else if (name == "CPinChangePage")
      page = std::make_unique<CPinChangePage>(*this);
    else if (name == "CPinCheckPage")
      page = std::make_unique<CPinCheckPage>(*this);
    else if (name == "CIssuePage")
      page = std::make_unique<CIssuePage>(*this, IssueFlow());
    else if (name == "CAuthCodePage")
      page = std::make_unique<CAuthCodePage>(*this, IssueFlow(), IssueKeyOps());
    else
      page = std::make_unique<CChildPage>(name, placement.templateId);
    page->CreatePage(*this, bounds);
    pages_.push_back(std::move(page));
  }
  // The unlock flow exists only when both of its pages were built; otherwise unlockFlow_ stays
  // null.
  if (unlockPage && smsPage)
    unlockFlow_ = std::make_unique<CUnlockFlow>(*this, unlockState_, *unlockPage, *smsPage);
}

// The window keeps its position and takes the fixed size. Each control listed in LargeFontLayout
// is then moved to its pixel rectangle.
void CMainDlg::ApplyLargeFontLayout() {
  Rect b = Bounds();
  Move({b.x, b.y, kLargeFontWindowSize.width, kLargeFontWindowSize.height});
  for (const auto& [id, rect] : LargeFontLayout()) MoveItem(id, rect);
}

void CMainDlg::CreateFontsAndLabels() {
  // Static text is drawn transparently in grey; the panel's values darker.
  for (const auto& c : Controls())
    if (c->kind == platform::ui::ControlKind::Label) SetItemColour(c->id, Rgb(0x66, 0x66, 0x66));
  // The general label pass above runs first; these per-id colours then override it for the channel
  // caption and the panel values.
  SetItemColour(kChannelCaption, Rgb(0x9B, 0x9B, 0x9B));
  for (int id : {kChannelValue, kOwnerValue, kSerialValue, kValidityValue, kIssuerValue,
                 kAlgorithmValue, kMediumValue, kKeyTypeLine})
    SetItemColour(id, Rgb(0x37, 0x37, 0x37));
  SetItemColour(kSealValue, Rgb(0x37, 0x9B, 0x9B));
  SetItemColour(kTipLine, Rgb(0x66, 0x66, 0x66));
  for (int id : {kOwnerValue, kSerialValue, kValidityValue, kAlgorithmValue, kMediumValue,
                 kSealValue, kIssuerValue})
    SetItemAlign(id, platform::ui::Align::Right);
  // The 15-pixel font of the tip line and the light brush of the pages.
  tipFont_ = {"华文细黑", 11, false};
  SetItemFont(kTipLine, tipFont_);
  pageBrush_ = Rgb(0xF3, 0xF9, 0xF3);
  // pages_ is already filled by step 9, so every page gets the light background.
  for (auto& page : pages_) page->SetBackgroundColour(pageBrush_);
}

// The hover timer repeats. OnTimer kills the key checks and the environment check on their first
// tick, so they run once. The 2603 check, at 100 ms, comes before the 2804 check at 400 ms.
void CMainDlg::StartTimers() {
  SetTimer(kTimerHover, 50);
  SetTimer(kTimerUpdateCheck, UpdateCheckPeriodMs());
  SetTimer(kTimerCheckKey2804, 400);
  SetTimer(kTimerCheckKey2603, 100);
  SetTimer(kTimerEnvironmentCheck, EnvironmentRepairDelayMs());
}

void CMainDlg::EvaluateNetworkFlag() {
  // Once, here; the update check never runs while it says offline.
  SetNetworkConnectedFlag(system_.IsInternetConnected() ? 0 : -1);
}

void CMainDlg::KillConflictingPrograms() {
  for (const char* name : kConflictingPrograms) system_.KillProcessesByName(name);
}

// The right status field takes the built-in version. The left one shows whatever statusLeft_
// holds.
void CMainDlg::ShowVersion() {
  statusRight_ = kBuiltInVersion;
  // Refresh the controls from the window's data.
  SetItemText(kStatusLeft, statusLeft_);
  SetItemText(kStatusRight, statusRight_);
  ShowItem(kStatusRight, true);
}

void CMainDlg::OnCommand(int id) {
  switch (id) {
    case kTabCertificate:
      ShowPage(kPageCertificate);
      break;
    case kTabEnvironment:
      ShowPage(kPageEnvironment);
      break;
    case kTabGuide:
      ShowPage(kPageGuide);
      break;
    case kTabDownload:
      ShowPage(kPageDownload);
      break;
    case kMenuButton:
      OpenPopupMenu();
      break;
    case kMinimiseButton:
      Show(ShowCommand::Minimize);
      break;
    case kHideButton:
      Show(ShowCommand::Hide);
      break;
    case kRefresh:
      OnRefresh();
      break;
    case kPinChange:
      OnPinPage("CPinChangePage");
      break;
    case kPinCheck:
      OnPinPage("CPinCheckPage");
      break;
    case kPinRecovery:
      // A key with no certificate (count zero or less) gets the red tip, and the recovery flow is
      // not started.
      if (keyState_.certCount <= 0)
        ShowTip("您的UKey中不存在数字证书，请联系我公司客服400-555-0100", "red");
      else
        StartPinRecovery();
      break;
    case kRenewal:
      // As with PIN recovery, a renewal starts only when the key holds at least one certificate.
      if (keyState_.certCount <= 0)
        ShowTip("您的UKey中不存在数字证书，请联系我公司客服400-555-0100", "red");
      else
        StartRenewal();
      break;
    case kCertDownload:
      // The picture panel stays hidden while the download page is shown. Its hint is filled only
      // after the page is visible.
      SetCertificateArea(true, false);
      ShowChildPage("CAuthCodePage");
      PrepareAuthCodePage();
      break;
    case kCopyOwner:
      CopyOwnerName();
      break;
    case kCopySerial:
      CopySerialNumber();
      break;
    case kSealViewer:
      OpenSealViewer();
      break;
    case kCmdSettings:
      break;  // greyed
    case kCmdPortal:
      platform::ui::OpenUrl(ServicePortalAddress(), true);
      break;
    case kCmdEnvironment:
      ShowPage(kPageEnvironment);
      break;
    case kCmdExit:
    // Both exit command ids end the assistant in the same way.
    case kCmdExitOld:
      ExitAssistant();
      break;
    default:
      break;  // Enter and Escape never reach here; nothing closes the window
  }
}

void CMainDlg::OnTimer(int id) {
  switch (id) {
    case kTimerHover:
      HoverFocus();
      break;
    case kTimerUpdateCheck:
      // An update check starts only while online and when none is already running, so slow checks
      // never overlap.
      if (NetworkConnectedFlag() == 0 && !UpdateCheckRunning()) StartUpdateCheck();
      break;
    case kTimerRenewalPoll:
      PollRenewalPayment();
      break;
    case kTimerSealCount:
      // This timer is killed before its work, so it fires once; re-arming it is up to whoever sets
      // it again.
      KillTimer(id);
      CountSeals();
      break;
    case kTimerCheckKey2804:
      // The one-shot timer is killed before the check, so a slow check cannot fire again.
      // OnRefresh re-arms it.
      KillTimer(id);
      CheckKey(2804);
      break;
    case kTimerCheckKey2603:
      KillTimer(id);
      CheckKey(2603);
      // After the 2603 check, the certificate page is refreshed so that it shows what was just
      // read.
      RefreshCertificatePage();
      break;
    case kTimerEnvironmentCheck:
      KillTimer(id);
      RunStartupEnvironmentCheck();
      break;
    default:
      break;
  }
}

void CMainDlg::OnSysCommand(int command) {
  // The low four bits are masked off before the comparison, because system command codes carry
  // flags there.
  if ((command & 0xFFF0) == kSysCmdAbout) {
    CAboutDlg about;
    about.Run(this);
  }
}

intptr_t CMainDlg::OnMessage(int msg, intptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case kMsgTrayCallback:
      // Tray callbacks with any other icon id are ignored.
      if (wParam == kTrayId) OnTrayCallback(lParam);
      return 0;
    case kMsgStatusText:
      // The text pointer travels in wParam; OnStatusText treats null as empty text.
      OnStatusText(reinterpret_cast<const char*>(wParam));
      return 0;
    case kMsgHandOver:
      // Only this message returns a result that means something, which is HandOver's return value.
      // All the others return 0.
      return HandOver(reinterpret_cast<const char*>(wParam));
    case kMsgDeviceChange:
      OnDeviceChanges();
      return 0;
    default:
      return 0;
  }
}

void CMainDlg::OnStatusText(const char* text) {
  statusRight_ = text ? text : "";
  SetItemText(kStatusRight, statusRight_);
  ShowItem(kStatusRight, true);
}

void CMainDlg::OnClose() {
  // Closing only hides the window to the tray; exit goes through the exit commands.
  Show(ShowCommand::Hide);
}

bool CMainDlg::PreTranslateKey(int key) {
  // Return and Escape are consumed here, so the dialog's default and cancel handling never closes
  // the window.
  return key == platform::ui::kKeyReturn || key == platform::ui::kKeyEscape;
}

void CMainDlg::OnLButtonDown(platform::ui::Point) {
  // A left press that no control takes starts a caption drag, which is how the frameless window is
  // moved.
  GetRuntime().GetBackend().BeginCaptionDrag(*this);
}

void CMainDlg::OnRefresh() {
  // The one-shot check for the plugged key's type tag is re-armed after 500 ms: "ht20575" uses
  // 2804 and "ht" uses 2603. Any other tag does nothing.
  if (keyState_.keyTypeTag == "ht20575")
    SetTimer(kTimerCheckKey2804, 500);
  else if (keyState_.keyTypeTag == "ht")
    SetTimer(kTimerCheckKey2603, 500);
}

void CMainDlg::OnPinPage(const std::string& className) {
  SetCertificateArea(true, false);
  ShowChildPage(className);
  if (CChildPage* page = Page(className)) {
    // The page is reset each time it is opened, and focus goes to item 1044.
    page->Reset();
    page->SetFocusItem(1044);
  }
}

CChildPage* CMainDlg::Page(const std::string& className) {
  // This is a linear search that returns the first page of that class.
  for (auto& page : pages_)
    if (page->ClassName() == className) return page.get();
  return nullptr;
}

void CMainDlg::ShowProgress(const std::string& text) {
  // The pop-up is made on first use and reused afterwards.
  if (!progress_) progress_ = std::make_unique<CProgressPopup>();
  progress_->Open(this, text);
}

void CMainDlg::CloseProgress() {
  // If no pop-up was ever opened, this does nothing.
  if (progress_) progress_->Close();
}

int CMainDlg::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  return platform::ui::MessageBox(this, text, caption, type);
}

bool CMainDlg::OpenUrl(const std::string& url) {
  return platform::ui::OpenUrl(url);
}

void CMainDlg::BringToFront() {
  // A minimised window is restored before it is shown and raised, so it comes back at its normal
  // size.
  if (IsMinimised()) Show(platform::ui::ShowCommand::Restore);
  Show(platform::ui::ShowCommand::Show);
  SetForeground();
}
