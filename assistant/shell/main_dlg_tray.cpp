// CMainDlg: the tray icon and its balloons, the pop-up menu, the hover
// focus of the image buttons and the exit.
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/core/startup_values.h"
#include "platform/text.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"

using namespace mainids;

namespace {

// The tray's fixed text fields hold this many bytes of the ANSI code page.
constexpr size_t kBalloonBodyBytes = 255;
constexpr size_t kBalloonTitleBytes = 63;

std::string CutToAnsiBytes(const std::string& utf8, size_t maxBytes) {
  std::string gbk = platform::text::ToGbk(utf8);
  if (gbk.size() <= maxBytes) return utf8;
  return platform::text::FromGbk(gbk.substr(0, platform::text::GbkPrefixLength(gbk, maxBytes)));
}

// The image buttons that take the focus (and so their hover look) when the
// cursor is over them, in the order they are checked.
constexpr int kHoverButtons[] = {
    kMenuButton, kMinimiseButton, kHideButton,  kTabCertificate, kTabEnvironment,
    kTabGuide,   kPinChange,      kPinRecovery, kRenewal,        kCertDownload,
    kPinCheck,   kSealViewer,     kCopyOwner,   kCopySerial,     kRefresh,
};

void EndProcess(int code) {
  platform::ui::TerminateApplication(code);
}

}  // namespace

void CMainDlg::AddTrayIcon() {
  platform::ui::TrayIconData icon;
  icon.owner = this;
  icon.id = kTrayId;
  icon.icon = kImgTrayIcon;
  icon.callbackMessage = kMsgTrayCallback;
  icon.tip = kTrayTip;
  platform::ui::TrayAdd(icon);
}

void CMainDlg::LoadPopupMenu() {
  popupMenu_.items.clear();
  auto add = [&](int command, const char* text, int image, bool grayed) {
    platform::ui::MenuItem item;
    item.command = command;
    item.text = text;
    item.image = image;
    item.grayed = grayed;
    popupMenu_.items.push_back(item);
  };
  add(kCmdSettings, "系统设置(&C)", kImgMenuSettings, true);
  add(kCmdPortal, "服务门户(&H)", kImgMenuPortal, false);
  add(kCmdEnvironment, "环境检测(&E)", kImgMenuEnvironment, false);
  add(kCmdExit, "退出助手(&E)", kImgMenuExit, false);
  popupMenu_.items.front().isDefault = true;
}

void CMainDlg::ShowBalloon(const std::string& body, const std::string& title) {
  platform::ui::Balloon balloon;
  balloon.body = CutToAnsiBytes(body, kBalloonBodyBytes);
  balloon.title = CutToAnsiBytes(title, kBalloonTitleBytes);
  balloon.timeout = 1;
  balloon.information = true;
  platform::ui::TrayBalloon(this, kTrayId, balloon);
}

void CMainDlg::OpenPopupMenu() {
  SetForeground();
  TrackPopupMenu(popupMenu_, platform::ui::CursorPos());
  // Lets the menu close properly once it is dismissed.
  PostMessage(platform::ui::kMsgNull);
}

void CMainDlg::OnTrayCallback(intptr_t mouseMessage) {
  switch (mouseMessage) {
    case platform::ui::kMsgLButtonDown:
      Show(platform::ui::ShowCommand::Normal);
      SetForeground();
      break;
    case platform::ui::kMsgRButtonUp:
      OpenPopupMenu();
      break;
    case platform::ui::kMsgMouseMove:
      platform::ui::TraySetTip(this, kTrayId, kMainWindowTitle);
      break;
    default:
      break;
  }
}

void CMainDlg::ExitAssistant() {
  platform::ui::TrayDelete(this, kTrayId);
  (exitHandler_ ? exitHandler_ : EndProcess)(0);
}

void CMainDlg::HoverFocus() {
  platform::ui::Point cursor = platform::ui::CursorPos();
  bool overUs = GetRuntime().WindowAt(cursor) == this;
  platform::ui::Rect b = Bounds();
  platform::ui::Point client{cursor.x - b.x, cursor.y - b.y};
  for (int id : kHoverButtons) {
    // A hidden or disabled button is never the window under the cursor: the
    // point then belongs to the dialog itself.
    bool over = overUs && IsItemVisible(id) && IsItemEnabled(id) && ItemRect(id).Contains(client);
    if (over && FocusItem() != id)
      SetFocusItem(id);
    else if (!over && FocusItem() == id)
      SetFocusItem(kStatusLeft);
  }
}
