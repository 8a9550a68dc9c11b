// CMainDlg: the handlers whose work arrives with later parts of the
// assistant (the flows, the web bridge). The window
// already calls each of them at its place; until its part exists it does
// nothing.
#include "assistant/shell/main_dlg.h"

// Local web bridge: its listener thread, and the jobs it hands over (1226).
void CMainDlg::StartWebBridge() {}
intptr_t CMainDlg::HandOver(const char* body) {
  (void)body;
  return 0;
}

// Flows.
void CMainDlg::PollRenewalPayment() {}
void CMainDlg::StartPinRecovery() {}
void CMainDlg::StartRenewal() {}
void CMainDlg::PrepareAuthCodePage() {}
void CMainDlg::PrepareIssuePage() {}
