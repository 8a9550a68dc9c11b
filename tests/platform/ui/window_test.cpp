// Windows of the model with the headless backend: templates in dialog units,
// modal dialogs answered by the scripted user, the dialog manager's keys,
// message boxes, menus and the tray.
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"
#include "platform/ui/window_dump.h"

using namespace platform::ui;

namespace {

constexpr int kEdit = 1044;
constexpr int kOther = 1045;

// The edit comes first and is a password field, label kOther is hidden, OK is the default button
// and Cancel is disabled; the tests below depend on each of these.
DialogTemplate PinTemplate() {
  DialogTemplate t;
  t.id = 290;
  t.title = "PIN";
  t.size = {200, 100};
  t.controls = {
      {kEdit, ControlKind::Edit, "", {10, 10, 80, 12}, kStylePassword},
      {kOther, ControlKind::Label, "hidden", {10, 30, 80, 8}, kStyleHidden},
      {kIdOk, ControlKind::Button, "确定", {40, 70, 50, 14}, kStyleDefault},
      {kIdCancel, ControlKind::Button, "取消", {100, 70, 50, 14}, kStyleDisabled},
  };
  return t;
}

// Passes every command on to Window::OnCommand, which ends a modal run with that id; the tests see
// DoModal return it and the window destroyed afterwards.
class PinDialog : public Window {
 public:
  PinDialog() : Window("PinDialog") {}
  ~PinDialog() override { Destroy(); }
  std::string entered;

 protected:
  void OnCommand(int id) override {
    // The edit is read before the command is passed on, while the dialog and its controls still
    // exist.
    if (id == kIdOk) entered = ItemText(kEdit);
    Window::OnCommand(id);
  }
};

class WindowTest : public ::testing::Test {
 protected:
  // Each test gets its own runtime, so handlers, queued answers and recorded events never carry
  // over from one test to the next.
  WindowTest() : runtime_(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>()) {}
  // The cast holds because the constructor always installs a HeadlessBackend.
  HeadlessBackend& Backend() { return static_cast<HeadlessBackend&>(runtime_.GetBackend()); }
  Runtime runtime_;
};

TEST_F(WindowTest, TemplateGivesControlsInPixelsWithTheirStates) {
  PinDialog dlg;
  ASSERT_TRUE(dlg.Create(PinTemplate()));
  EXPECT_EQ(dlg.Bounds().width, 300);  // 200 units at 6 pixels per 4 units
  EXPECT_EQ(dlg.Bounds().height, 150);
  // Every value scales by 6/4: {10, 10, 80, 12} gives {15, 15, 120, 18}.
  EXPECT_EQ(dlg.ItemRect(kEdit), (Rect{15, 15, 120, 18}));
  EXPECT_TRUE(dlg.Item(kEdit)->password);
  EXPECT_FALSE(dlg.IsItemVisible(kOther));
  EXPECT_FALSE(dlg.IsItemEnabled(kIdCancel));
  // The edit, the first control in the template, starts with the focus.
  EXPECT_EQ(dlg.FocusItem(), kEdit);
}

TEST_F(WindowTest, ScriptedUserTypesAndConfirmsAModalDialog) {
  // The handler is keyed by the window's class name and runs once the modal dialog is up.
  Backend().User().OnDialog("PinDialog", [](Window& w) {
    ScriptedUser::Type(w, kEdit, "123456");
    ScriptedUser::Click(w, kIdOk);
  });
  PinDialog dlg;
  EXPECT_EQ(dlg.DoModal(PinTemplate()), kIdOk);
  EXPECT_EQ(dlg.entered, "123456");
  // When DoModal returns, the dialog has been destroyed.
  EXPECT_FALSE(dlg.IsCreated());
}

TEST_F(WindowTest, DisabledOrHiddenButtonsCannotBeClicked) {
  PinDialog dlg;
  ASSERT_TRUE(dlg.Create(PinTemplate()));
  // Clicks on a disabled button, a hidden control or an id that does not exist all report false.
  EXPECT_FALSE(ScriptedUser::Click(dlg, kIdCancel));
  EXPECT_FALSE(ScriptedUser::Click(dlg, kOther));
  EXPECT_FALSE(ScriptedUser::Click(dlg, 9999));
}

TEST_F(WindowTest, UnansweredModalDialogIsCancelled) {
  PinDialog dlg;
  // With no handler registered, DoModal ends with Cancel rather than waiting forever.
  EXPECT_EQ(dlg.DoModal(PinTemplate()), kIdCancel);
}

TEST_F(WindowTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
  struct Case {
    int key;
    int expected;
  };
  for (Case c : {Case{kKeyReturn, kIdOk}, Case{kKeyEscape, kIdCancel}}) {
    // The lambda captures c by reference, which works because DoModal runs the handler within the
    // same loop pass; each pass registers a new handler.
    Backend().User().OnDialog("PinDialog", [&](Window& w) { ScriptedUser::PressKey(w, c.key); });
    PinDialog dlg;
    EXPECT_EQ(dlg.DoModal(PinTemplate()), c.expected) << c.key;
  }
}

// Swallows Enter and Escape, as the assistant's main window does.
class KeySwallower : public Window {
 public:
  KeySwallower() : Window("KeySwallower") {}
  ~KeySwallower() override { Destroy(); }

 protected:
  // Returning true marks Enter and Escape as handled, so they go no further.
  bool PreTranslateKey(int key) override { return key == kKeyReturn || key == kKeyEscape; }
};

TEST_F(WindowTest, KeysReachTheDialogOfAPageButNotTheOwnerOfADialog) {
  DialogTemplate owner;
  owner.size = {300, 200};
  KeySwallower main;
  ASSERT_TRUE(main.Create(owner));
  main.Show(ShowCommand::Show);

  // A page inside it: the dialog it sits in swallows the key.
  DialogTemplate pageTemplate = PinTemplate();
  // kWindowChild makes the page a child placed inside main.
  pageTemplate.style |= kWindowChild;
  PinDialog page;
  ASSERT_TRUE(page.Create(pageTemplate, &main));
  page.Show(ShowCommand::Show);
  // main's PreTranslateKey swallows the Return, so OK is never pressed: the page stays visible and
  // entered stays empty.
  ScriptedUser::PressKey(page, kKeyReturn);
  runtime_.Loop().DispatchPending();
  EXPECT_TRUE(page.IsVisible());
  EXPECT_EQ(page.entered, "");

  // A modal dialog it owns answers Enter with its default button.
  Backend().User().OnDialog("PinDialog", [](Window& w) {
    ScriptedUser::Type(w, kEdit, "774209");
    ScriptedUser::PressKey(w, kKeyReturn);
  });
  PinDialog dlg;
  // A modal dialog that main only owns is not inside it, so Enter reaches the dialog's default
  // button.
  EXPECT_EQ(dlg.DoModal(PinTemplate(), &main), kIdOk);
  EXPECT_EQ(dlg.entered, "774209");
}

TEST_F(WindowTest, EnterAndEscapeOnAModelessDialogHideItButKeepIt) {
  for (int key : {kKeyReturn, kKeyEscape}) {
    PinDialog dlg;
    ASSERT_TRUE(dlg.Create(PinTemplate()));
    dlg.Show(ShowCommand::Show);
    // The key is queued; DispatchPending delivers it before the checks.
    ScriptedUser::PressKey(dlg, key);
    runtime_.Loop().DispatchPending();
    EXPECT_TRUE(dlg.IsCreated()) << key;
    EXPECT_FALSE(dlg.IsVisible()) << key;
    dlg.Show(ShowCommand::Show);  // its owner can show it again
    EXPECT_TRUE(dlg.IsVisible()) << key;
  }
}

TEST_F(WindowTest, MessageBoxesTakeScriptedAnswersElseTheirFirstButton) {
  // The queued No is taken by the first box only. Boxes after it get their first button: Retry for
  // retry/cancel, OK for a plain box.
  Backend().User().AnswerMessageBox(kIdNo);
  EXPECT_EQ(MessageBox(nullptr, "删除?", "提示", kMbYesNo | kMbIconQuestion), kIdNo);
  EXPECT_EQ(MessageBox(nullptr, "再试?", "提示", kMbRetryCancel), kIdRetry);
  EXPECT_EQ(MessageBox(nullptr, "好", "提示"), kIdOk);
  // The backend records every box with its text and result, in order.
  ASSERT_EQ(Backend().MessageBoxes().size(), 3u);
  EXPECT_EQ(Backend().MessageBoxes()[0].text, "删除?");
  EXPECT_EQ(Backend().MessageBoxes()[0].result, kIdNo);
}

class MenuOwner : public Window {
 public:
  MenuOwner() : Window("MenuOwner") {}
  ~MenuOwner() override { Destroy(); }
  std::vector<int> commands;

 protected:
  void OnCommand(int id) override { commands.push_back(id); }
};

TEST_F(WindowTest, PopupMenuPostsTheChosenCommandButNeverAGreyedOne) {
  MenuOwner owner;
  DialogTemplate t;
  t.size = {10, 10};
  ASSERT_TRUE(owner.Create(t));
  Menu menu;
  // Choosing item 10 yields 0, so 10 is the greyed entry.
  menu.items = {{10, "A", false, true, true, 0}, {11, "B", false, false, false, 0}};
  // Queued choices are used one per TrackPopupMenu call, in order. The third call finds none left
  // and returns 0.
  Backend().User().ChooseMenuCommand(10);
  Backend().User().ChooseMenuCommand(11);
  EXPECT_EQ(owner.TrackPopupMenu(menu, {5, 5}), 0);
  EXPECT_EQ(owner.TrackPopupMenu(menu, {5, 5}), 11);
  EXPECT_EQ(owner.TrackPopupMenu(menu, {5, 5}), 0);  // nothing chosen
  runtime_.Loop().DispatchPending();
  // The chosen command is posted, not sent, so it arrives only after DispatchPending, and only 11
  // is there.
  EXPECT_EQ(owner.commands, std::vector<int>{11});
}

TEST_F(WindowTest, TrayIconBalloonsNeedTheIcon) {
  TrayIconData icon;
  icon.id = 5;
  icon.tip = "tip";
  // A balloon fails while the icon is absent, and a second TrayAdd with the same id fails.
  EXPECT_FALSE(TrayBalloon(nullptr, 5, Balloon{"t", "b", 1, true}));
  EXPECT_TRUE(TrayAdd(icon));
  EXPECT_FALSE(TrayAdd(icon));
  EXPECT_TRUE(TrayBalloon(nullptr, 5, Balloon{"t", "b", 1, true}));
  EXPECT_TRUE(TraySetTip(nullptr, 5, "new"));
  EXPECT_EQ(Backend().TrayTip(5), "new");
  EXPECT_TRUE(TrayDelete(nullptr, 5));
  EXPECT_FALSE(Backend().HasTrayIcon(5));
  // Only the balloon shown while the icon existed is recorded.
  ASSERT_EQ(Backend().Balloons().size(), 1u);
}

TEST_F(WindowTest, TopLevelWindowsAreFoundByExactTitleAndUnderThePointer) {
  PinDialog dlg;
  ASSERT_TRUE(dlg.Create(PinTemplate()));
  EXPECT_EQ(runtime_.FindTopLevel("PIN"), &dlg);
  // Only an exact title matches; a prefix is not enough.
  EXPECT_EQ(runtime_.FindTopLevel("PI"), nullptr);
  Rect b = dlg.Bounds();
  // WindowAt skips hidden windows, and the right edge at b.x + b.width already falls outside.
  EXPECT_EQ(runtime_.WindowAt({b.x + 1, b.y + 1}), nullptr);  // hidden
  dlg.Show(ShowCommand::Show);
  EXPECT_EQ(runtime_.WindowAt({b.x + 1, b.y + 1}), &dlg);
  EXPECT_EQ(runtime_.WindowAt({b.x + b.width, b.y}), nullptr);
}

// A list to choose from and a picture beside it, as the seal viewer has.
class Chooser : public Window {
 public:
  Chooser() : Window("Chooser") {}
  ~Chooser() override { Destroy(); }
  // The selection is read when the notice is handled, not when the choice was made.
  std::vector<std::pair<int, int>> chosen;  // control, selection when heard

 protected:
  void OnSelectionChange(int id) override { chosen.push_back({id, ComboSelection(id)}); }
};

TEST_F(WindowTest, ComboChoicesOfTheUserReachTheWindowAndPicturesShowFiles) {
  constexpr int kCombo = 5, kPicture = 6, kHiddenCombo = 7;
  DialogTemplate t;
  t.size = {200, 150};
  t.controls = {{kCombo, ControlKind::ComboBox, "", {10, 10, 100, 14}, 0},
                {kPicture, ControlKind::Picture, "", {10, 30, 80, 80}, 0},
                {kHiddenCombo, ControlKind::ComboBox, "", {10, 120, 100, 14}, kStyleHidden}};
  Chooser dlg;
  ASSERT_TRUE(dlg.Create(t));
  for (const char* item : {"公司公章", "法人代表印鉴", "法人代表签名"}) {
    dlg.AddComboItem(kCombo, item);
    dlg.AddComboItem(kHiddenCombo, item);
  }
  // The program's own choice is no user's: the window hears nothing of it.
  dlg.SetComboSelection(kCombo, 1);
  EXPECT_EQ(dlg.ComboSelection(kCombo), 1);
  EXPECT_EQ(dlg.ItemText(kCombo), "法人代表印鉴");
  // The combo has no index 3 among its three items, so its selection clears to -1 and its text to
  // empty.
  dlg.SetComboSelection(kCombo, 3);
  EXPECT_EQ(dlg.ComboSelection(kCombo), -1);
  EXPECT_EQ(dlg.ItemText(kCombo), "");

  // Choose fails for an index past the end and for a hidden combo; only the first call goes
  // through.
  EXPECT_TRUE(ScriptedUser::Choose(dlg, kCombo, 2));
  EXPECT_FALSE(ScriptedUser::Choose(dlg, kCombo, 3));
  EXPECT_FALSE(ScriptedUser::Choose(dlg, kHiddenCombo, 0));
  // One virtual millisecond delivers the queued notice; SetComboSelection above produced none.
  runtime_.Loop().AdvanceBy(1);
  EXPECT_EQ(dlg.chosen, (std::vector<std::pair<int, int>>{{kCombo, 2}}));
  EXPECT_EQ(dlg.ItemText(kCombo), "法人代表签名");

  // Setting the same file again records no event; the events read "picture <class> <id> <path>".
  dlg.SetItemImageFile(kPicture, "/seals/a.png");
  dlg.SetItemImageFile(kPicture, "/seals/a.png");
  dlg.SetItemImageFile(kPicture, "/seals/b.png");
  std::vector<std::string> pictures;
  for (const std::string& e : Backend().Events())
    if (e.rfind("picture ", 0) == 0) pictures.push_back(e);
  EXPECT_EQ(pictures, (std::vector<std::string>{"picture Chooser 6 /seals/a.png",
                                                "picture Chooser 6 /seals/b.png"}));
  std::string dump = DumpWindow(dlg);
  // The picture's {10, 30, 80, 80} in dialog units dumps as 15,45,120,120 pixels.
  EXPECT_NE(dump.find("6 picture visible enabled file=/seals/b.png rect=15,45,120,120 text=\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("items=公司公章|法人代表印鉴|法人代表签名 selection=2"), std::string::npos) << dump;

  // Clearing the items also resets the selection to -1.
  dlg.ClearComboItems(kCombo);
  EXPECT_TRUE(dlg.ComboItems(kCombo).empty());
  EXPECT_EQ(dlg.ComboSelection(kCombo), -1);
}

class TreeWindow : public Window {
 public:
  TreeWindow() : Window("TreeWindow") {}
  ~TreeWindow() override { Destroy(); }
  std::vector<std::pair<int, int>> doubleClicks;

 protected:
  void OnTreeDoubleClick(int id, int item) override { doubleClicks.push_back({id, item}); }
};

// A tree's items follow their parents in the order added, whatever the
// order of adding; the dump shows them by depth; a double-click reaches the
// window as the item's message.
TEST_F(WindowTest, TreeItemsKeepTheirPlaceUnderTheirParents) {
  DialogTemplate t;
  t.size = {200, 100};
  t.controls = {{30, ControlKind::Tree, "", {0, 0, 200, 100}, 0},
                {31, ControlKind::Label, "not a tree", {0, 0, 10, 10}, 0}};
  TreeWindow w;
  ASSERT_TRUE(w.Create(t));
  // The items are added in mixed order, yet TreeItems lists them depth first, with each parent's
  // children in the order they were added.
  int a = w.InsertTreeItem(30, 0, "a");
  int b = w.InsertTreeItem(30, 0, "b");
  int a1 = w.InsertTreeItem(30, a, "a1");
  w.InsertTreeItem(30, b, "b1");
  w.InsertTreeItem(30, a1, "a1x");
  w.InsertTreeItem(30, a, "a2");
  // 0 means no item was added: the parent is unknown, the control is not a tree, or no such
  // control exists.
  EXPECT_EQ(w.InsertTreeItem(30, 999, "orphan"), 0);
  EXPECT_EQ(w.InsertTreeItem(31, 0, "label"), 0);
  EXPECT_EQ(w.InsertTreeItem(99, 0, "nothing"), 0);
  // In the dump, "+" marks the expanded item a and "-" every other item, even b, which has a
  // child; each level indents two more spaces.
  w.ExpandTreeItem(30, a);
  std::vector<std::string> order;
  for (const TreeItem& i : w.TreeItems(30)) order.push_back(i.text);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "a1x", "a2", "b", "b1"}));
  std::string dump = DumpWindow(w);
  EXPECT_NE(dump.find("30 tree visible enabled"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  + a\n    - a1\n      - a1x\n    - a2\n  - b\n    - b1\n"),
            std::string::npos)
      << dump;
  // The double-click arrives later as a message, so the loop runs until it is heard or 100 ms
  // pass.
  w.DoubleClickTreeItem(30, a1);
  runtime_.Loop().RunUntil([&] { return !w.doubleClicks.empty(); }, 100);
  EXPECT_EQ(w.doubleClicks, (std::vector<std::pair<int, int>>{{30, a1}}));
  w.DeleteAllTreeItems(30);
  EXPECT_TRUE(w.TreeItems(30).empty());
  // Handles keep rising after DeleteAllTreeItems, so an old handle never names a new item.
  EXPECT_GT(w.InsertTreeItem(30, 0, "again"), a1) << "handles are not given twice";
}

class ListWindow : public Window {
 public:
  ListWindow() : Window("ListWindow") {}
  ~ListWindow() override { Destroy(); }
  std::vector<int> selections;                  // the row selected when heard
  std::vector<std::pair<int, int>> doubleClicks;  // control, row

 protected:
  void OnSelectionChange(int id) override { selections.push_back(ListSelection(id)); }
  void OnListDoubleClick(int id, int row) override { doubleClicks.push_back({id, row}); }
};

// A list view's rows have a text per column whatever they were given; the
// user's selection and double-clicks reach the window, the program's own
// selection does not; the dump shows columns, widths and the selected row.
TEST_F(WindowTest, ListViewRowsFollowTheColumnsAndUserSelectionReachesTheWindow) {
  DialogTemplate t;
  t.size = {200, 100};
  t.controls = {{40, ControlKind::ListView, "", {0, 0, 200, 80}, 0},
                {41, ControlKind::Label, "not a list", {0, 90, 10, 10}, 0}};
  ListWindow w;
  ASSERT_TRUE(w.Create(t));
  // A new column returns its index; a control that is not a list view returns -1.
  EXPECT_EQ(w.InsertListColumn(40, "持有者", 180), 0);
  EXPECT_EQ(w.InsertListColumn(40, "日期", 100), 1);
  EXPECT_EQ(w.InsertListColumn(41, "x", 10), -1);
  // Rows are cut or padded to the two columns: a short row gets "" and a third value is dropped.
  // Each call returns the new row's index.
  EXPECT_EQ(w.InsertListRow(40, {"甲", "2030-01-02"}), 0);
  EXPECT_EQ(w.InsertListRow(40, {"乙"}), 1);
  EXPECT_EQ(w.InsertListRow(40, {"丙", "2031-05-06", "dropped"}), 2);
  EXPECT_EQ(w.InsertListRow(41, {"label"}), -1);
  EXPECT_EQ(w.ListRows(40), (std::vector<std::vector<std::string>>{
                                {"甲", "2030-01-02"}, {"乙", ""}, {"丙", "2031-05-06"}}));
  EXPECT_EQ(w.ListColumns(40), (std::vector<ListColumn>{{"持有者", 180}, {"日期", 100}}));
  EXPECT_EQ(w.ListSelection(40), -1);

  w.SetListSelection(40, 2);
  // Row 7 does not exist, so the selection is cleared rather than left at 2.
  w.SetListSelection(40, 7);  // no such row: nothing selected
  EXPECT_EQ(w.ListSelection(40), -1);
  w.SetListSelection(40, 2);
  runtime_.Loop().AdvanceBy(10);
  EXPECT_TRUE(w.selections.empty()) << "the program's own selection is no user event";
  std::string dump = DumpWindow(w);
  EXPECT_NE(dump.find("40 list-view visible enabled"), std::string::npos) << dump;
  // The dump puts each column's width in brackets and marks the selected row with "> ".
  EXPECT_NE(dump.find("  columns: 持有者(180) 日期(100)\n    甲 | 2030-01-02\n    乙 | \n"
                      "  > 丙 | 2031-05-06\n"),
            std::string::npos)
      << dump;

  w.Show(ShowCommand::Show);
  // Choose fails past the last row. DoubleClickRow fails on row -1 and on the label.
  EXPECT_TRUE(ScriptedUser::Choose(w, 40, 1));
  EXPECT_FALSE(ScriptedUser::Choose(w, 40, 3));
  EXPECT_TRUE(ScriptedUser::DoubleClickRow(w, 40, 0));
  EXPECT_FALSE(ScriptedUser::DoubleClickRow(w, 40, -1));
  EXPECT_FALSE(ScriptedUser::DoubleClickRow(w, 41, 0));
  runtime_.Loop().AdvanceBy(10);
  // Only one selection notice is heard, and when it is handled the list reads row 0, which the
  // double-click left selected.
  EXPECT_EQ(w.selections, (std::vector<int>{0})) << "heard after the double-click selected row 0";
  EXPECT_EQ(w.doubleClicks, (std::vector<std::pair<int, int>>{{40, 0}}));
  EXPECT_EQ(w.ListSelection(40), 0);

  // Deleting the rows keeps the columns and clears the selection.
  w.DeleteAllListRows(40);
  EXPECT_TRUE(w.ListRows(40).empty());
  EXPECT_EQ(w.ListSelection(40), -1);
  EXPECT_EQ(w.ListColumns(40).size(), 2u);
}

}  // namespace
