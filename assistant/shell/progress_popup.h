// The modeless "please wait" pop-up the flows show around a blocking step
// (template 299, one label).
#pragma once

#include <string>

#include "platform/ui/window.h"

class CProgressPopup : public platform::ui::Window {
 public:
  CProgressPopup() : Window("CProgressPopup") {}
  ~CProgressPopup() override { Destroy(); }

  // Creates the pop-up if needed, puts `text` in its label, centres it on
  // the screen and shows and paints it at once.
  void Open(platform::ui::Window* owner, const std::string& text);
  void Close() { Destroy(); }
};
