// CMainDlg: the renewal button (1110) and the payment poll (timer 2001).
#include <chrono>

#include "assistant/flows/renewal/renewal_flow.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/shell/renewal_key_ops.h"
#include "platform/clock.h"

namespace {

// Presses that waited while a renewal ran (the second half of a quick
// double press) arrive within this time of its end.
constexpr std::chrono::milliseconds kWaitingPress{500};

}  // namespace

CRenewalFlow& CMainDlg::Renewal() {
  if (!renewalFlow_) {
    if (!renewalKey_) renewalKey_ = std::make_unique<CRenewalKeyOps>(*this);
    renewalFlow_ = std::make_unique<CRenewalFlow>(*this, renewalState_, *renewalKey_);
  }
  return *renewalFlow_;
}

void CMainDlg::StartRenewal() {
  // One renewal per press: a press queued behind a running renewal is not a
  // second one.
  if (platform::clock::Now() - renewalEnded_ < kWaitingPress) return;
  EnableItem(mainids::kRenewal, false);
  Renewal().StartRenewal();
  EnableItem(mainids::kRenewal, keyState_.certCount > 0);
  renewalEnded_ = platform::clock::Now();
}

void CMainDlg::PollRenewalPayment() {
  Renewal().PollPayment();
}
