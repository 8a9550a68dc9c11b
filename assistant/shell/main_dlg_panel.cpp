// CMainDlg: the certificate panel. It is written from KeyState after every
// arrival and refresh and never reads the key itself.
#include <cstdio>

#include "assistant/shell/main_dlg.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/shell/panel_texts.h"
#include "platform/ui/services.h"

using namespace mainids;
using platform::ui::Align;
using platform::ui::Rgb;

namespace {

constexpr platform::ui::Color kValueColour = Rgb(0x37, 0x37, 0x37);
constexpr platform::ui::Color kChannelColour = Rgb(0x37, 0x9B, 0x9B);
constexpr platform::ui::Color kRed = Rgb(255, 0, 0);

}  // namespace

std::string DisplayDate(const std::string& date) {
  return date.size() > 7 ? date.substr(0, 10) : date;
}

std::string AlgorithmName(const std::string& oid) {
  if (oid == "1.2.840.113549.1.1.5") return "RSA";
  if (oid == "1.2.156.10197.1.301" || oid == "1.2.156.10197.1.501") return "SM2";
  return "未知";
}

std::string SealCountText(int count) {
  if (count <= 0) return "UKey内 无 电子印章";
  char text[64];
  std::snprintf(text, sizeof text, "UKey内有 %d 个电子印章", count);
  return text;
}

void CMainDlg::SetValue(int id, const std::string& text, Align align) {
  SetItemText(id, text);
  SetItemAlign(id, align);
}

// Repaints a value over the background. Windows does this by hiding and
// showing the label; here that would also bring back a label the picture
// panel keeps hidden, so the label is only redrawn.
void CMainDlg::RepaintValue(int id) {
  Invalidate(id);
}

void CMainDlg::FillCertificatePanel() {
  SetValue(kTipLine, " ", Align::Left);
  SetItemColour(kSealValue, kChannelColour);
  if (keyState_.certCount <= 0) {
    SetValue(kChannelValue, "UKey内无数字证书，请在线下证或联系客服.", Align::Left);
    SetItemColour(kChannelValue, kRed);
    SetValue(kOwnerValue, "-", Align::Right);
    SetValue(kSerialValue, "-", Align::Right);
    SetValue(kValidityValue, "-", Align::Right);
    if (keyState_.issuerName.find("TELU") != std::string::npos)
      keyState_.issuerName = "奥瓦信安公司";
    SetValue(kIssuerValue, "-", Align::Right);
  } else {
    SetValue(kChannelValue, "奥瓦市法人全钥宝", Align::Left);
    SetItemColour(kChannelValue, kChannelColour);
    SetValue(kOwnerValue, keyState_.owner, Align::Right);
    SetValue(kSerialValue, keyState_.serialNumber, Align::Right);
    SetValue(kValidityValue,
             DisplayDate(keyState_.notBefore) + " 到 " + DisplayDate(keyState_.notAfter),
             Align::Right);
    SetValue(kIssuerValue, keyState_.issuerName, Align::Right);
    SetValue(kAlgorithmValue, AlgorithmName(keyState_.signatureAlgorithm), Align::Right);
    SetValue(kMediumValue, "UKey（" + keyState_.keyTypeName + "）", Align::Right);
  }
  for (int id : {kOwnerValue, kSerialValue, kValidityValue, kIssuerValue, kAlgorithmValue,
                 kMediumValue})
    SetItemColour(id, kValueColour);
  for (int id : {kChannelValue, kOwnerValue, kSerialValue, kValidityValue, kAlgorithmValue,
                 kMediumValue})
    RepaintValue(id);
}

void CMainDlg::ClearCertificatePanel() {
  SetValue(kChannelValue, "-", Align::Left);
  for (int id : {kOwnerValue, kSerialValue, kValidityValue, kIssuerValue, kAlgorithmValue})
    SetValue(id, "-", Align::Right);
  ShowItem(kCopySerial, false);
  ShowItem(kCopyOwner, false);
  ShowItem(kSealViewer, false);
  EnableItem(kRenewal, false);
  EnableItem(kRenewalCaption, false);
  for (int id : {kBulletSeal, kSealCaption, kSealValue}) ShowItem(id, false);
  EnableItem(kSealViewer, false);
}

void CMainDlg::CountSeals() {
  sealCount_ = 0;
  hasSeals_ = false;
  sealCount_ = CountKeySeals();
  if (sealCount_ > 0) {
    hasSeals_ = true;
    SetItemText(kSealValue, SealCountText(sealCount_));
    ShowItem(kSealValue, true);
    ShowItem(kSealViewer, true);
    EnableItem(kSealViewer, true);
  } else {
    SetItemText(kSealValue, SealCountText(0));
  }
  // The count arrives after tab 101 was shown for the key: the row follows
  // the tab's rule now rather than at the next visit.
  if (currentTab_ == kPageCertificate && !certAreaLocked_ && keyState_.certCount > 0) ShowSealRow();
  RepaintValue(kSealValue);
}

void CMainDlg::CopyToClipboard(const std::string& text, const char* done) {
  if (keyState_.certCount <= 0) {
    ShowTip("UKey内无数字证书，无法复制。", "red");
    return;
  }
  // Whether the clipboard took the text is not reported.
  platform::ui::SetClipboardText(text);
  ShowTip(done, "blue");
}

void CMainDlg::CopyOwnerName() {
  CopyToClipboard(keyState_.owner, "证书通用名复制成功。");
}

void CMainDlg::CopySerialNumber() {
  CopyToClipboard(keyState_.serialNumber, "证书序列号复制成功。");
}
