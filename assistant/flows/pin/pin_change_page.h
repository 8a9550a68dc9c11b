// CPinChangePage (dialog 290): changes the user PIN of the plugged key.
#pragma once

#include "assistant/flows/pin/pin_page_base.h"

class CPinChangePage : public CPinPageBase {
 public:
  explicit CPinChangePage(FlowHost& host);
  ~CPinChangePage() override { Destroy(); }

  // The page as it is shown from the main window: PIN change mode, empty
  // fields.
  void Reset() override;
  // Button 1083.
  void ChangeUserPin();

 protected:
  platform::ui::DialogTemplate PageTemplate() const override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnEditChange(int id) override;
};
