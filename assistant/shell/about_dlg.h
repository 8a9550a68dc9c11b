// The About box of the window's system menu (template 100).
#pragma once

#include "platform/ui/window.h"

class CAboutDlg : public platform::ui::Window {
 public:
  CAboutDlg() : Window("CAboutDlg") {}
  ~CAboutDlg() override { Destroy(); }
  int Run(platform::ui::Window* owner);

 protected:
  bool OnInitDialog() override;
};
