// CMainDlg: the renewal button (1110) and the payment poll (timer 2001).
#include "assistant/flows/renewal/renewal_flow.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/renewal_key_ops.h"

CRenewalFlow& CMainDlg::Renewal() {
  if (!renewalFlow_) {
    renewalKey_ = std::make_unique<CRenewalKeyOps>(*this);
    renewalFlow_ = std::make_unique<CRenewalFlow>(*this, renewalState_, *renewalKey_);
  }
  return *renewalFlow_;
}

void CMainDlg::StartRenewal() {
  Renewal().StartRenewal();
}

void CMainDlg::PollRenewalPayment() {
  Renewal().PollPayment();
}
