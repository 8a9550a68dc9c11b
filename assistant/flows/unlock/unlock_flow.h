// The PIN recovery started by the main window's "找回密码" button: asks the
// service how this holder proves his identity and opens the page for it.
#pragma once

#include <string>

#include "assistant/flows/flow_host.h"
#include "assistant/flows/unlock/unlock_state.h"

class CUnlockPage;
class CSmsVerifyPage;

class CUnlockFlow {
 public:
  CUnlockFlow(FlowHost& host, UnlockState& state, CUnlockPage& unlockPage, CSmsVerifyPage& smsPage);

  void StartUnlock();

 private:
  FlowHost& host_;
  UnlockState& state_;
  CUnlockPage& unlockPage_;
  CSmsVerifyPage& smsPage_;
};

// The end of validity as the unlock request sends it: month and day of the
// date padded to two digits, then every "-", ":" and blank removed
// ("2027-3-9 08:00:00" gives "20270309080000").
std::string UnlockCertNotAfter(const std::string& notAfter);
