// The certificate container list (dialog 533) on soft keys, headless: the
// tree of a HaiTai key's containers and certificates, a key of another type,
// and the message boxes of a key that cannot be opened.
#include "assistant/keys/container_list_dlg.h"

#include <gtest/gtest.h>

#include "assistant/keys/key_type.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "tests/support/soft_ukey.h"

namespace {

namespace ui = platform::ui;

// The tree as lines, two blanks of indent per level, "+" for an expanded
// item.
std::vector<std::string> Lines(const std::vector<ui::TreeItem>& items) {
  // The depth is found by walking parent handles up to 0, and each step scans the whole list. A
  // parent handle that matches no item yields 0 next, so a dangling parent counts as one level.
  // Example: an item whose parent's parent is a root item gets depth 2 and four leading blanks.
  std::vector<std::string> out;
  for (const ui::TreeItem& item : items) {
    int depth = 0;
    for (int parent = item.parent; parent;) {
      ++depth;
      int next = 0;
      for (const ui::TreeItem& other : items)
        if (other.handle == parent) next = other.parent;
      parent = next;
    }
    out.push_back(std::string(2 * depth, ' ') + (item.expanded ? "+" : "") + item.text);
  }
  return out;
}

struct ListCase {
  const char* name;
  int keyType;     // CurrentKeyType as the dialog opens
  int made;        // the key made and plugged in (0: none)
  const char* fault;  // an SKF function made to fail
  std::vector<std::string> tree;  // "%s" stands for the key's serial
  std::vector<std::string> boxes;
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

const ListCase kLists[] = {
    {"HaiTaiKeyWithItsContainers",
     2603,
     2603,
     nullptr,
     {"+海泰3.0(%s)", "  +ZERE_ECC", "    张三(加密证书)", "    张三(签名证书)", "  +SIGNONLY",
      "    张三(签名证书)", "  +EMPTY"},
     {}},
    {"KeyOfAnotherType", 2804, 2804, nullptr, {"未发现介质"}, {}},
    {"NoKeyPluggedIn", 2603, 0, nullptr, {"+海泰3.0()", "  UKEY未发现证书容器"}, {"InitKey设备失败!"}},
    {"KeyThatCannotBeOpened",
     2603,
     2603,
     "SKF_ConnectDev",
     {"+海泰3.0()", "  UKEY未发现证书容器"},
     {"OpenDev设备失败!"}},
};

class ContainerList : public ::testing::TestWithParam<ListCase> {
 protected:
  // The runtime owns a headless backend and a virtual clock, so the dialog is built and driven
  // with no display.
  ContainerList()
      : runtime_(std::make_unique<ui::HeadlessBackend>(), std::make_unique<ui::VirtualClock>()) {}
  // Resets the key type after each case, so one row's selection does not carry into the next.
  ~ContainerList() override { SelectKeyType(0, 0); }
  ui::HeadlessBackend& Backend() { return static_cast<ui::HeadlessBackend&>(runtime_.GetBackend()); }
  ui::Runtime runtime_;
};

TEST_P(ContainerList, ShowsTheKeysContainers) {
  const ListCase& c = GetParam();
  ASSERT_TRUE(softukey::InstallLibraries());
  std::string serial;
  if (c.made) {
    // ZERE_ECC in the expected tree comes from MakeKey itself. SIGNONLY (RSA, signing certificate
    // only) and the certificate-less EMPTY are added by the next two commands.
    serial = softukey::MakeKey(c.made, "--cn 张三");
    ASSERT_FALSE(serial.empty());
    ASSERT_EQ(softukey::Run("certify " + serial + " --container SIGNONLY --alg rsa --bits 1024 "
                                                  "--sign-only --cn 张三"),
              0);
    ASSERT_EQ(softukey::Run("add-container EMPTY " + serial), 0);
  }
  if (c.fault) {
    // Makes the named SKF function fail on every call, so that the dialog cannot open the key.
    ASSERT_EQ(softukey::Run(std::string("fault ") + c.fault + " 0x0A000023 --always"), 0);
  }
  SelectKeyType(c.keyType, 1);
  std::vector<ui::TreeItem> items;
  ui::Control tree, heading;
  // Runs while the modal dialog is open. It copies the tree items and the two controls before the
  // OK click, because DoModal returns only after that click.
  Backend().User().OnDialog("CContainerListDlg", [&](ui::Window& w) {
    items = w.TreeItems(containerlist::kTree);
    tree = *w.Item(containerlist::kTree);
    heading = *w.Item(containerlist::kHeading);
    ui::ScriptedUser::Click(w, ui::kIdOk);
  });
  CContainerListDlg dlg;
  EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
  std::vector<std::string> wanted;
  // Rows without a key leave serial empty, so "%s" turns into nothing, as in "+海泰3.0()".
  for (std::string line : c.tree) {
    size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, serial);
    wanted.push_back(line);
  }
  EXPECT_EQ(Lines(items), wanted);
  std::vector<std::string> boxes;
  for (const auto& box : Backend().MessageBoxes()) boxes.push_back(box.text);
  EXPECT_EQ(boxes, c.boxes);
  EXPECT_EQ(dlg.MediaName(), c.keyType == 2603 ? "海泰3.0" : "");
  EXPECT_TRUE(tree.hasBackground && tree.background == ui::Rgb(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(tree.textColour, ui::Rgb(0x15, 0x52, 0x66));
  EXPECT_FALSE(heading.hasBackground) << "the heading is drawn over the dialog";
  EXPECT_EQ(heading.textColour, ui::Rgb(0x66, 0x66, 0x66));
  EXPECT_EQ(heading.text, "证书容器列表（可双击查看证书详情）");
}

INSTANTIATE_TEST_SUITE_P(Table, ContainerList, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
