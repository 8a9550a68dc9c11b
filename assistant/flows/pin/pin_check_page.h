// CPinCheckPage (dialog 422): checks a PIN against the plugged key and says
// how many tries are left.
#pragma once

#include "assistant/flows/pin/pin_page_base.h"

class CPinCheckPage : public CPinPageBase {
 public:
  explicit CPinCheckPage(FlowHost& host);
  ~CPinCheckPage() override { Destroy(); }

  void Reset() override;
  // Button 1083.
  void CheckUserPin();

 protected:
  platform::ui::DialogTemplate PageTemplate() const override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;
};
