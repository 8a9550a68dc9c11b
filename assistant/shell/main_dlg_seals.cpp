// CMainDlg: the seal component it hosts (control 1119), the seals counted on
// the key, and the seal viewer of button 1118.
#include "assistant/flows/seals/seal_viewer_dlg.h"
#include "assistant/keys/seal_storage.h"
#include "assistant/shell/main_dlg.h"

void CMainDlg::HostSealComponent() {
  sealComponent_ = CreateSealComponent();
}

int CMainDlg::CountKeySeals() {
  return sealComponent_ ? ::CountSeals(*sealComponent_) : 0;
}

void CMainDlg::OpenSealViewer() {
  if (!sealComponent_) return;
  CSealViewerDlg viewer(*sealComponent_);
  viewer.Run(this);
}
