// CUnlockPage (dialog 328): the holder proves his identity with an unlock
// code ("认证") or arrives after a passed SMS check, types a new PIN, and the
// page resets the key's user PIN with the key's administrator PIN, then
// reports the outcome to the service.
#pragma once

#include <map>
#include <string>

#include "assistant/flows/child_page.h"
#include "assistant/flows/flow_host.h"
#include "assistant/flows/unlock/unlock_state.h"

class CUnlockPage : public CChildPage {
 public:
  CUnlockPage(FlowHost& host, UnlockState& state);
  ~CUnlockPage() override { Destroy(); }

  // The page for an unlock code: empty texts and mode, "认证" shown, the code
  // edit enabled and holding `code`, the new PIN edits and "确定" disabled,
  // `hint` in the hint line, the focus on the code edit.
  void PrepareForCode(const std::string& code, const std::string& hint);
  // The page after a passed SMS check: mode "phone", the code edit and "认证"
  // disabled with the code edit saying no code is needed, the new PIN edits
  // and "确定" enabled.
  void PrepareAfterSms();

  // "认证": asks the service whether the holder is admitted.
  void CheckUnlockCode();
  // "确定": checks the new PIN, resets it on the key and reports the outcome.
  void ResetPin();

  // Empty, "unlocknum" (after "认证") or "phone" (after the SMS check).
  const std::string& ModeText() const { return modeText_; }

 protected:
  platform::ui::DialogTemplate PageTemplate() const override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;

 private:
  void ShowMessage(const std::string& text, bool orange = false);
  void EnablePinEntry(bool enable);
  // Resets the user PIN with each administrator PIN in turn; 0 on success.
  int UnblockWithAdminPins(const std::string& library, const std::string& newPin);
  // Tells the service the outcome: "success_" or "fail_" followed by the mode.
  void ReportReset(bool success);

  FlowHost& host_;
  UnlockState& state_;
  std::string modeText_;
  // The administrator PIN tries each key had left after it refused a default
  // PIN, by key serial. The last tries are never spent on a guess: with them
  // the customer service can still reset the key with its own PIN.
  std::map<std::string, unsigned long> adminTriesLeft_;
};
