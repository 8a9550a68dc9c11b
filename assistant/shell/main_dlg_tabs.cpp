// CMainDlg: the tabs, the certificate area and the tip line.
#include "assistant/keys/key_type.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/core/startup_values.h"

using namespace mainids;
using platform::ui::Rgb;
using platform::ui::ShowCommand;

namespace {

// What the picture panel covers: the rows, their bullets, the copy and
// refresh buttons, the action buttons and the tip line.
constexpr int kCertificateControls[] = {
    kChannelCaption,   kChannelValue,    kOwnerCaption, kSerialCaption,   kValidityCaption,
    kAlgorithmCaption, kMediumCaption,   kOwnerValue,   kSerialValue,     kValidityValue,
    kAlgorithmValue,   kMediumValue,     kBulletFirst,  kBulletFirst + 1, kBulletFirst + 2,
    kBulletFirst + 3,  kBulletFirst + 4, kCopyOwner,    kCopySerial,      kRefresh,
    kRefreshCaption,   kPinCheck,        kPinChange,    kPinRecovery,     kRenewal,
    kTipLine,
};
constexpr int kSealRow[] = {kBulletSeal, kSealCaption, kSealValue};

struct TabSpec {
  int button;
  int image;  // inactive look; the active look is the next number
  int tabCode;
};
constexpr TabSpec kTabs[] = {
    {kTabCertificate, kImgTabCertificate, kPageCertificate},
    {kTabEnvironment, kImgTabEnvironment, kPageEnvironment},
    {kTabGuide, kImgTabGuide, kPageGuide},
    {kTabDownload, kImgTabDownload, kPageDownload},
};

}  // namespace

void CMainDlg::ShowTip(const std::string& text, const std::string& colour) {
  SetItemText(kTipLine, text);
  platform::ui::Color c = Rgb(255, 0, 0);
  if (colour == "blue")
    c = Rgb(0, 0, 255);
  else if (colour == "yellow")
    c = Rgb(255, 102, 0);
  SetItemColour(kTipLine, c);
  // Hide and show again so that the line repaints over the background.
  ShowItem(kTipLine, false);
  ShowItem(kTipLine, true);
}

void CMainDlg::ShowCertificateControls(bool show) {
  for (int id : kCertificateControls) ShowItem(id, show);
  if (!show) {
    for (int id : kSealRow) ShowItem(id, false);
    ShowItem(kSealViewer, false);
  }
}

void CMainDlg::SetCertificateArea(bool hidePicture, bool showControls) {
  if (keyState_.certCount <= 0) {
    ShowItem(kPicturePanel, !hidePicture);
    ShowCertificateControls(false);
  } else {
    ShowItem(kPicturePanel, false);
    ShowCertificateControls(showControls);
  }
  // Renewal is reachable whenever the key holds a certificate.
  EnableItem(kRenewal, keyState_.certCount > 0);
  // The download with an authorization code serves every plugged key, above
  // all one without a certificate (which the panel counts as no key): its
  // button shows wherever the area does while a key of a known type is in.
  bool areaShown = keyState_.certCount > 0 ? showControls : !hidePicture;
  bool download = areaShown && CurrentKeyType() != 0;
  ShowItem(kCertDownload, download);
  ShowItem(kCertDownloadCaption, download);
}

void CMainDlg::ShowSealRow() {
  bool seals = hasSeals_ && keyState_.keyPresent == 1;
  for (int id : kSealRow) ShowItem(id, seals);
}

void CMainDlg::SetTabImages(int activeTab) {
  for (const TabSpec& tab : kTabs) {
    if (SkinNumber() == 2)
      SetItemImage(tab.button, tab.tabCode == activeTab ? tab.image + 1 : tab.image);
    else
      Invalidate(tab.button);
  }
}

void CMainDlg::HideAllPages() {
  for (auto& page : pages_) page->Show(ShowCommand::Hide);
}

void CMainDlg::ShowChildPage(const std::string& className) {
  HideAllPages();
  if (CChildPage* page = Page(className)) page->Show(ShowCommand::Show);
}

void CMainDlg::ShowPage(int tabCode) {
  switch (tabCode) {
    case kPageCertificate:
      HideAllPages();
      SetTabImages(tabCode);
      if (!certAreaLocked_) {
        SetItemImage(kPicturePanel, kImgNoKeyPicture);
        SetCertificateArea(false, true);
        ShowSealRow();
      }
      break;
    case kPageEnvironment:
      SetTabImages(tabCode);
      SetCertificateArea(true, false);
      ShowChildPage("CEnvCheckPage");
      break;
    case kPageGuide:
      HideAllPages();
      SetTabImages(tabCode);
      SetCertificateArea(true, false);
      SetItemImage(kPicturePanel, kImgGuidePicture);
      ShowItem(kPicturePanel, true);
      break;
    case kPageDownload:
      SetTabImages(tabCode);
      SetCertificateArea(true, false);
      ShowChildPage("CIssuePage");
      PrepareIssuePage();
      break;
    default:
      return;
  }
  currentTab_ = tabCode;
}

void CMainDlg::RefreshCertificatePage() {
  if (keyState_.certCount <= 0) {
    keyState_.keyPresent = 0;
    SetCertificateArea(false, false);
  } else {
    SetTimer(kTimerSealCount, 1);
    SetCertificateArea(false, true);
  }
  if (keyState_.certCount <= 0) ClearCertificatePanel();
  SetTimer(kTimerSealCount, 1);
  ShowPage(kPageCertificate);
  FillCertificatePanel();
  for (int id : {kAlgorithmValue, kTipLine, kOwnerValue, kSerialValue, kValidityValue})
    Invalidate(id);
}

void CMainDlg::ShowFlowPage(const std::string& className) {
  SetCertificateArea(true, false);
  ShowChildPage(className);
  // The issue page belongs to the download tab, whose image shows it active
  // again after a flow re-read the key (which shows the certificate tab).
  if (className == "CIssuePage") {
    SetTabImages(kPageDownload);
    currentTab_ = kPageDownload;
  }
}
