/*
 * Runs the About box modally from its shared template; on opening it sets picture control 1 and
 * the window icon, then centres it.
 */
#include "assistant/shell/about_dlg.h"

#include "assistant/shell/dialog_templates.h"
#include "assistant/shell/main_dlg_ids.h"

int CAboutDlg::Run(platform::ui::Window* owner) {
  return DoModal(AboutDialogTemplate(), owner);
}

bool CAboutDlg::OnInitDialog() {
  SetItemImage(1, mainids::kImgAboutIcon);
  SetIcon(mainids::kImgTrayIcon);
  CentreOnScreen();
  return true;
}
