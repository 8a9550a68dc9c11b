// What the two PIN pages share: the message line, the masking buttons and
// the way back to the certificate page.
#pragma once

#include <string>

#include "assistant/flows/child_page.h"
#include "assistant/flows/flow_host.h"
#include "assistant/keys/skf_key.h"

class CPinPageBase : public CChildPage {
 public:
  CPinPageBase(std::string className, int templateId, FlowHost& host)
      : CChildPage(std::move(className), templateId), host_(host) {}

 protected:
  // Message line 1041 in red (failures) or green (success).
  void ShowMessage(const std::string& text, bool success = false);
  // Flips the edit between masked and plain, swaps the button's picture
  // and focuses the edit.
  void ToggleMask(int button, int edit);
  // 1081 and 1082 lead back to the certificate page; true when `id` did.
  bool HandleNavigation(int id);
  // A retry count as the key layer leaves it: -1 (unknown) unless the
  // library gave one.
  static int RetriesLeft(ULONG retries) { return static_cast<int>(retries); }

  FlowHost& host_;
  // Kept for the life of the page and used by every attempt.
  CSkfKey key_;
};
