// CMainDlg: the handlers whose work arrives with later parts of the
// assistant (the seal storage, the flows, the web
// bridge, the environment check). The window already
// calls each of them at its place; until its part exists it does nothing.
#include "assistant/shell/main_dlg.h"

// Seal storage on the key: until the seal component is hosted, no key
// reports seals.
int CMainDlg::CountKeySeals() {
  return 0;
}


// Local web bridge: its listener thread, and the jobs it hands over (1226).
void CMainDlg::StartWebBridge() {}
intptr_t CMainDlg::HandOver(const char* body) {
  (void)body;
  return 0;
}

// Environment check and repair, run once five seconds after start.
void CMainDlg::RunStartupEnvironmentCheck() {}

// Flows.
void CMainDlg::PollRenewalPayment() {}
void CMainDlg::StartPinRecovery() {}
void CMainDlg::StartRenewal() {}
void CMainDlg::PrepareAuthCodePage() {}
void CMainDlg::PrepareIssuePage() {}
void CMainDlg::OpenSealViewer() {}
