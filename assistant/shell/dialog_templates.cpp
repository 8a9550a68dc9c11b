/*
 * Builds the main window, About box and progress popup templates, each once, on first use, into a
 * function-local static. It also builds a table of fixed rectangles for the main window's controls
 * used under large fonts. The main template places its controls with PixelRect, several hidden or
 * disabled at first. LargeFontLayout pairs most of the same control ids with the same numbers as
 * plain Rects.
 */
#include "assistant/shell/dialog_templates.h"

#include "assistant/shell/main_dlg_ids.h"

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::kStyleDefault;
using platform::ui::kStyleDisabled;
using platform::ui::kStyleHidden;
using platform::ui::PixelRect;
using platform::ui::Rect;
using namespace mainids;

namespace {

constexpr auto kImageButton = ControlKind::ImageButton;
constexpr auto kLabel = ControlKind::Label;
constexpr auto kColoured = ControlKind::ColouredLabel;

DialogTemplate MakeMain() {
  DialogTemplate t;
  t.id = kTemplateMain;
  t.title = "证书服务助手";
  t.size = {510, 322};
  t.fontFamily = "宋体";
  t.fontPoints = 9;
  t.style = platform::ui::kWindowCaption;
  // The four tab buttons stand 81 pixels apart: x 25, 106, 187, 268.
  t.Add(kTabCertificate, kImageButton, "", PixelRect(25, 32, 66, 66));
  t.Add(kTabEnvironment, kImageButton, "", PixelRect(106, 32, 66, 66));
  t.Add(kTabGuide, kImageButton, "", PixelRect(187, 32, 66, 66));
  t.Add(kTabDownload, kImageButton, "", PixelRect(268, 32, 66, 66));
  // Menu, minimise and hide buttons sit side by side in 24-pixel steps from x 693.
  t.Add(kMenuButton, kImageButton, "", PixelRect(693, 1, 24, 32));
  t.Add(kMinimiseButton, kImageButton, "", PixelRect(717, 1, 24, 32));
  t.Add(kHideButton, kImageButton, "", PixelRect(741, 1, 24, 32));
  t.Add(kMyCertificate, kImageButton, "我的证书", PixelRect(62, 170, 57, 47), kStyleHidden);
  t.Add(kRefresh, kImageButton, "", PixelRect(500, 175, 38, 36));
  t.Add(kRefreshCaption, kLabel, "刷新界面", PixelRect(440, 190, 53, 18));
  // The PIN and certificate buttons form a column 55 pixels apart from y 175, each caption 11
  // pixels lower at x 680.
  t.Add(kPinCheck, kImageButton, "", PixelRect(572, 175, 100, 40));
  t.Add(kPinCheckCaption, kLabel, "校验密码", PixelRect(680, 186, 60, 18), kStyleHidden);
  t.Add(kPinChange, kImageButton, "修改密码", PixelRect(572, 230, 100, 40));
  t.Add(kPinChangeCaption, kLabel, "修改密码", PixelRect(680, 241, 60, 18), kStyleHidden);
  t.Add(kPinRecovery, kImageButton, "找回密码", PixelRect(572, 285, 100, 40));
  t.Add(kPinRecoveryCaption, kLabel, "找回密码", PixelRect(680, 296, 60, 18), kStyleHidden);
  // Renewal starts disabled and download starts hidden.
  t.Add(kRenewal, kImageButton, "证书延期", PixelRect(572, 340, 100, 40), kStyleDisabled);
  t.Add(kRenewalCaption, kLabel, "证书延期", PixelRect(680, 351, 60, 18), kStyleHidden);
  t.Add(kCertDownload, kImageButton, "证书下载", PixelRect(572, 395, 100, 40), kStyleHidden);
  t.Add(kCertDownloadCaption, kLabel, "证书重装", PixelRect(680, 406, 60, 18), kStyleHidden);
  t.Add(kTipLine, kColoured, "Tip", PixelRect(30, 118, 700, 18));
  t.Add(kChannelCaption, kColoured, "您的证书渠道是：", PixelRect(140, 180, 101, 18));
  t.Add(kChannelValue, kColoured, "", PixelRect(140, 200, 150, 18));
  // There are six rows 29 pixels apart. The loops below add only the first five caption and value
  // pairs visibly; the sixth, the seal row, is added hidden on its own.
  const int rowY[] = {247, 276, 305, 334, 363, 392};
  const int captions[] = {kOwnerCaption, kSerialCaption, kValidityCaption, kAlgorithmCaption,
                          kMediumCaption};
  const char* captionTexts[] = {"证书所有者", "证书序列号", "证书有效期", "证书算法", "介质类型"};
  for (int i = 0; i < 5; ++i)
    t.Add(captions[i], kLabel, captionTexts[i], PixelRect(90, rowY[i], 100, 18));
  t.Add(kSealCaption, kLabel, "电子签章", PixelRect(90, rowY[5], 100, 18), kStyleHidden);
  const int values[] = {kOwnerValue, kSerialValue, kValidityValue, kAlgorithmValue, kMediumValue};
  for (int i = 0; i < 5; ++i) t.Add(values[i], kColoured, "-", PixelRect(200, rowY[i], 305, 18));
  t.Add(kSealValue, kColoured, "无", PixelRect(200, rowY[5], 305, 18), kStyleHidden);
  // The issuer value sits one row step below the sixth row: 392 + 29 = 421.
  t.Add(kIssuerValue, kColoured, "-", PixelRect(200, 421, 305, 18), kStyleHidden);
  t.Add(kKeyTypeLine, kColoured, "Token or CSP", PixelRect(90, 365, 100, 18), kStyleHidden);
  t.Add(kCopyOwner, kImageButton, "", PixelRect(510, 244, 24, 24));
  t.Add(kCopySerial, kImageButton, "", PixelRect(510, 273, 24, 24));
  t.Add(kSealViewer, kImageButton, "", PixelRect(510, 389, 24, 24), kStyleHidden);
  // One bullet is added for each of the six rows, all hidden, at x 64.
  for (int i = 0; i < 6; ++i)
    t.Add(kBulletFirst + i, kImageButton, "", PixelRect(64, rowY[i], 18, 18), kStyleHidden);
  t.Add(kStatusLeft, kLabel, "static", PixelRect(8, 464, 250, 18));
  t.Add(kStatusRight, kLabel, "static", PixelRect(604, 464, 150, 18));
  // The picture panel lies over the certificate area; listed last so that it
  // is drawn above the rows it covers.
  t.Add(kPicturePanel, kImageButton, "NoneKey", PixelRect(15, 110, 747, 344));
  // Hosted controls take a plain Rect, unlike the PixelRect of the controls above.
  t.Add(kCertControl, ControlKind::Hosted, "", {493, 293, 12, 7});
  t.Add(kSkfControl, ControlKind::Hosted, "", {0, 0, 12, 7}, kStyleHidden);
  t.Add(kSealComponent, ControlKind::Hosted, "", {0, 0, 12, 7}, kStyleHidden);
  return t;
}

DialogTemplate MakeAbout() {
  DialogTemplate t;
  t.id = kTemplateAbout;
  t.title = "关于 Sarvenet";
  t.size = {170, 62};
  t.style = platform::ui::kWindowCaption;
  // Picture id 1 is the control CAboutDlg sets the about icon on.
  t.controls = {
      {1, ControlKind::Picture, "", {14, 14, 21, 20}, 0},
      {1001, ControlKind::Label, "证书助手 1.1 版", {42, 20, 114, 8}, 0},
      {platform::ui::kIdOk, ControlKind::Button, "确定", {113, 41, 50, 14}, kStyleDefault},
  };
  return t;
}

DialogTemplate MakeProgress() {
  DialogTemplate t;
  t.id = kTemplateProgress;
  t.title = "";
  t.size = {200, 40};
  t.style = platform::ui::kWindowPopup;
  t.controls = {{1089, ControlKind::Label, "", {10, 14, 180, 12}, 0}};
  return t;
}

}  // namespace

// The local static is built on the first call, initialised only once even if first calls race, and
// the same reference is returned afterwards.
const DialogTemplate& MainDialogTemplate() {
  static const DialogTemplate t = MakeMain();
  return t;
}

const DialogTemplate& AboutDialogTemplate() {
  static const DialogTemplate t = MakeAbout();
  return t;
}

const DialogTemplate& ProgressPopupTemplate() {
  static const DialogTemplate t = MakeProgress();
  return t;
}

const std::vector<std::pair<int, Rect>>& LargeFontLayout() {
  // The PIN captions, the download caption, the issuer value and the hosted controls have no entry
  // here.
  static const std::vector<std::pair<int, Rect>> layout = [] {
    std::vector<std::pair<int, Rect>> l = {
        {kTabCertificate, {25, 32, 66, 66}},
        {kTabEnvironment, {106, 32, 66, 66}},
        {kTabGuide, {187, 32, 66, 66}},
        {kMenuButton, {693, 1, 24, 32}},
        {kMinimiseButton, {717, 1, 24, 32}},
        {kHideButton, {741, 1, 24, 32}},
        {kTipLine, {30, 118, 700, 18}},
        {kMyCertificate, {62, 170, 57, 47}},
        {kChannelCaption, {140, 180, 101, 18}},
        {kChannelValue, {140, 200, 150, 18}},
        {kRefresh, {500, 175, 38, 36}},
        {kRefreshCaption, {440, 190, 53, 18}},
        {kPinCheck, {572, 175, 100, 40}},
        {kPinChange, {572, 230, 100, 40}},
        {kPinRecovery, {572, 285, 100, 40}},
        {kRenewal, {572, 340, 100, 40}},
        {kKeyTypeLine, {90, 365, 100, 18}},
        {kCopyOwner, {510, 244, 24, 24}},
        {kCopySerial, {510, 273, 24, 24}},
        {kSealViewer, {510, 389, 24, 24}},
        {kStatusLeft, {8, 464, 250, 18}},
        {kStatusRight, {604, 464, 150, 18}},
        {kPicturePanel, {15, 110, 747, 344}},
        // Beyond the fixed list: the fourth tab and the download button
        // would otherwise keep their font-scaled places.
        {kTabDownload, {268, 32, 66, 66}},
        {kCertDownload, {572, 395, 100, 40}},
    };
    const int rowY[] = {247, 276, 305, 334, 363, 392};
    const int captions[] = {kOwnerCaption,     kSerialCaption, kValidityCaption,
                            kAlgorithmCaption, kMediumCaption, kSealCaption};
    const int values[] = {kOwnerValue,     kSerialValue, kValidityValue,
                          kAlgorithmValue, kMediumValue, kSealValue};
    // Unlike MakeMain's loops of five, all six rows, the seal row included, get bullet, caption
    // and value, which is 18 entries added to the 25 listed above.
    for (int i = 0; i < 6; ++i) {
      l.push_back({kBulletFirst + i, {64, rowY[i], 18, 18}});
      l.push_back({captions[i], {90, rowY[i], 100, 18}});
      l.push_back({values[i], {200, rowY[i], 305, 18}});
    }
    return l;
  }();
  return layout;
}
