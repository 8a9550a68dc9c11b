// The certificate container list (dialog template 533): the containers of
// the plugged HaiTai key read through its SKF library, each with the names
// of its encryption and signing certificates. Opened modally from the
// environment check page; it owns its own CSkfKey.
#pragma once

#include <string>

#include "assistant/keys/skf_key.h"
#include "platform/ui/window.h"

namespace containerlist {
inline constexpr int kTemplateId = 533;
inline constexpr int kHeading = 1043;
inline constexpr int kTree = 1164;
inline constexpr char kTitle[] = "证书容器列表";
}  // namespace containerlist

const platform::ui::DialogTemplate& ContainerListTemplate();

class CContainerListDlg : public platform::ui::Window {
 public:
  CContainerListDlg() : Window("CContainerListDlg") {}
  ~CContainerListDlg() override { Destroy(); }

  int DoModal(platform::ui::Window* parent = nullptr) {
    return Window::DoModal(ContainerListTemplate(), parent);
  }
  // "海泰3.0" when the plugged key was of type 2603 as the dialog opened.
  const std::string& MediaName() const { return media_; }

 protected:
  bool OnInitDialog() override;
  void OnTreeDoubleClick(int id, int item) override;

 private:
  void ListKeyContainers();

  CSkfKey key_;
  std::string media_;
};
