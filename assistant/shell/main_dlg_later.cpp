// CMainDlg: the handlers whose work arrives with later parts of the
// assistant (the flows, the environment check). The window
// already calls each of them at its place; until its part exists it does
// nothing.
#include "assistant/shell/main_dlg.h"

// Environment check and repair, run once five seconds after start.
void CMainDlg::RunStartupEnvironmentCheck() {}

// Flows.
void CMainDlg::PollRenewalPayment() {}
void CMainDlg::StartPinRecovery() {}
void CMainDlg::StartRenewal() {}
void CMainDlg::PrepareAuthCodePage() {}
void CMainDlg::PrepareIssuePage() {}
