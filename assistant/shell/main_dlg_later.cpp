// CMainDlg: the handlers whose work arrives with later parts of the
// assistant (the flows). The window
// already calls each of them at its place; until its part exists it does
// nothing.
#include "assistant/shell/main_dlg.h"

// Flows.
void CMainDlg::PrepareAuthCodePage() {}
void CMainDlg::PrepareIssuePage() {}
