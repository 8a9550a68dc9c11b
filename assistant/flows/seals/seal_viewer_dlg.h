// CSealViewerDlg (dialog 326): the seals on the key, one at a time: their
// names in a list, the chosen one's number and picture.
#pragma once

#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/ui/window.h"

class CSealViewerDlg : public platform::ui::Window {
 public:
  explicit CSealViewerDlg(platform::dispatch::Dispatch& sealComponent);
  ~CSealViewerDlg() override { Destroy(); }

  // Modal over `owner`; closed by "关闭显示".
  int Run(platform::ui::Window* owner);

 protected:
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnSelectionChange(int id) override;

 private:
  // Selects the seal and shows its number; the path of its picture.
  std::string ShowSeal(int32_t handle);

  platform::dispatch::Dispatch& seal_;
  std::string picture_;
};
