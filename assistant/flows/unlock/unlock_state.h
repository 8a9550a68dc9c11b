// What the PIN recovery keeps between its steps, in the main window: the
// service's unlock fields as the last answer left them, the unlock mode and
// whether the SMS check passed.
#pragma once

#include "assistant/service/my_fun.h"

struct UnlockState : UnlockFields {
  // 3 (unlockids::kModeCodeFromService) when the unlock page was opened with
  // an unlock code from the service; 0 otherwise.
  int unlockMode = 0;
  // The holder passed the SMS check.
  bool smsPassed = false;
  // The serial of the key the recovery was asked for: the service admits
  // the holder of that key's certificate, so only that key is reset.
  std::string keySerial;

  // A new recovery: nothing of an earlier one.
  void Clear() { *this = UnlockState{}; }
};
