// CMainDlg: the PIN recovery button hands over to the unlock flow.
#include "assistant/flows/unlock/unlock_flow.h"
#include "assistant/shell/main_dlg.h"

void CMainDlg::StartPinRecovery() {
  if (unlockFlow_) unlockFlow_->StartUnlock();
}
