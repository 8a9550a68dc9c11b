#include "assistant/keys/container_list_dlg.h"

#include "assistant/keys/key_type.h"
#include "platform/ui/services.h"

namespace ui = platform::ui;

namespace {

constexpr char kHaiTaiMedia[] = "海泰3.0";
constexpr char kHaiTaiLibrary[] = "SKFAPI20050.dll";

std::vector<std::string> SplitAtHash(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('#', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) out.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

const ui::DialogTemplate& ContainerListTemplate() {
  static const ui::DialogTemplate t = [] {
    ui::DialogTemplate d;
    d.id = containerlist::kTemplateId;
    d.title = containerlist::kTitle;
    d.size = {260, 196};
    d.style = ui::kWindowCaption;
    d.controls = {
        {containerlist::kHeading, ui::ControlKind::Label, "证书容器列表（可双击查看证书详情）",
         {10, 8, 240, 12}, 0},
        {containerlist::kTree, ui::ControlKind::Tree, "", {10, 24, 240, 144}, 0},
        {ui::kIdOk, ui::ControlKind::Button, "确定", {200, 174, 50, 14}, ui::kStyleDefault},
    };
    return d;
  }();
  return t;
}

bool CContainerListDlg::OnInitDialog() {
  media_ = CurrentKeyType() == 2603 ? kHaiTaiMedia : "";
  SetItemBackground(containerlist::kTree, ui::Rgb(0xFF, 0xFF, 0xFF));
  SetItemColour(containerlist::kTree, ui::Rgb(0x15, 0x52, 0x66));
  SetItemColour(containerlist::kHeading, ui::Rgb(0x66, 0x66, 0x66));
  ListKeyContainers();
  return true;
}

void CContainerListDlg::ListKeyContainers() {
  using containerlist::kTree;
  DeleteAllTreeItems(kTree);
  if (media_.empty()) {
    InsertTreeItem(kTree, 0, "未发现介质");
    return;
  }
  char devices[1024] = {};
  ULONG size = sizeof devices - 2;
  if (key_.InitKey(kHaiTaiLibrary, devices, &size) != 0) {
    ui::MessageBox(this, "InitKey设备失败!", containerlist::kTitle);
  } else {
    ULONG applicationNameLength = 0;
    if (key_.OpenDev(key_.deviceName, &applicationNameLength) != 0)
      ui::MessageBox(this, "OpenDev设备失败!", containerlist::kTitle);
  }
  // What was read fills the tree: a key that could not be opened shows no
  // serial and no containers.
  int root = InsertTreeItem(kTree, 0, media_ + "(" + key_.serialNumber + ")");
  std::vector<std::string> containers = SplitAtHash(key_.containerList);
  if (containers.empty()) InsertTreeItem(kTree, root, "UKEY未发现证书容器");
  for (const std::string& name : containers) {
    int item = InsertTreeItem(kTree, root, name);
    // The encryption certificate first, then the signing one.
    if (key_.ExportCertificate(name, 2).empty() && !key_.subjectName.empty())
      InsertTreeItem(kTree, item, key_.subjectName + "(加密证书)");
    if (key_.ExportCertificate(name, 1).empty() && !key_.subjectName.empty())
      InsertTreeItem(kTree, item, key_.subjectName + "(签名证书)");
    ExpandTreeItem(kTree, item);
  }
  ExpandTreeItem(kTree, root);
}

// A certificate entry double-clicked on a HaiTai key was read once more
// through the vendor's CSP API library, which showed nothing of it; that
// read is left out, so the double-click changes nothing.
void CContainerListDlg::OnTreeDoubleClick(int id, int item) {
  (void)id;
  (void)item;
}
