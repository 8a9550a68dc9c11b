// The Qt backend offscreen: clicks, drags, keys and typing on the widgets
// come back to the model as its messages.
#include "platform/ui/qt/qt_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QHeaderView>
#include <QTest>

#include "platform/ui/runtime.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace {

constexpr int kTrayMessage = kMsgUser + 110;
constexpr int kTrayId = 309;

// The Qt backend on the offscreen platform (the application keeps argc).
std::unique_ptr<Backend> OffscreenBackend() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "qt_backend_test";
  static char* argv[] = {name, nullptr};
  return qt::MakeQtBackend(argc, argv);
}

// The first widget of type W in the top-level window titled `title`.
template <typename W>
W* ChildOf(const char* title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == title) return w->findChild<W*>();
  return nullptr;
}

class Probe : public Window {
 public:
  Probe() : Window("Probe") {}
  ~Probe() override { Destroy(); }
  std::vector<int> commands;
  std::vector<int> keys;
  std::vector<intptr_t> trayCallbacks;  // the mouse messages, in order
  std::vector<std::pair<int, int>> treeClicks;  // control, item
  std::vector<std::pair<int, int>> listClicks;  // control, row
  std::vector<int> listSelections;              // the selected row when heard

 protected:
  void OnCommand(int id) override { commands.push_back(id); }
  intptr_t OnMessage(int msg, intptr_t wParam, intptr_t lParam) override {
    if (msg == kTrayMessage && wParam == kTrayId) trayCallbacks.push_back(lParam);
    return 0;
  }
  bool PreTranslateKey(int key) override {
    keys.push_back(key);
    return true;
  }
  void OnLButtonDown(Point) override { GetRuntime().GetBackend().BeginCaptionDrag(*this); }
  void OnTreeDoubleClick(int id, int item) override { treeClicks.push_back({id, item}); }
  void OnListDoubleClick(int id, int row) override { listClicks.push_back({id, row}); }
  void OnSelectionChange(int id) override {
    if (Item(id)->kind == ControlKind::ListView) listSelections.push_back(ListSelection(id));
  }
};

TEST(QtBackendTest, WidgetInputComesBackAsMessages) {
  Runtime runtime(OffscreenBackend(), std::make_unique<RealClock>());
  DialogTemplate t;
  t.title = "probe";
  t.size = {200, 100};
  t.style = 0;  // frameless
  t.controls = {{10, ControlKind::Button, "go", {10, 10, 40, 14}, 0},
                {11, ControlKind::Button, "off", {60, 10, 40, 14}, kStyleDisabled},
                {12, ControlKind::Edit, "", {10, 40, 80, 12}, 0}};
  Probe probe;
  ASSERT_TRUE(probe.Create(t));
  probe.Show(ShowCommand::Show);
  QWidget* widget = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "probe") widget = w;
  ASSERT_NE(widget, nullptr);
  auto pump = [&] { runtime.Loop().RunUntil([] { return false; }, 50); };

  Rect go = probe.ItemRect(10), off = probe.ItemRect(11);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(go.x + 3, go.y + 3));
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(off.x + 3, off.y + 3));
  pump();
  EXPECT_EQ(probe.commands, std::vector<int>{10});

  Rect before = probe.Bounds();
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(150, 120));
  pump();
  QTest::mouseMove(widget, QPoint(170, 130));
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(170, 130));
  pump();
  EXPECT_EQ(probe.Bounds().x, before.x + 20);
  EXPECT_EQ(probe.Bounds().y, before.y + 10);

  QTest::keyClick(widget, Qt::Key_Escape);
  pump();
  EXPECT_EQ(probe.keys, std::vector<int>{kKeyEscape});

  QLineEdit* edit = widget->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, "1234");
  EXPECT_EQ(probe.ItemText(12), "1234");
  probe.SetItemText(12, "abc");
  EXPECT_EQ(edit->text(), "abc");

  // Minimised and restored from outside the model: the model follows.
  widget->setWindowState(Qt::WindowMinimized);
  pump();
  EXPECT_TRUE(probe.IsMinimised());
  widget->setWindowState(Qt::WindowNoState);
  pump();
  EXPECT_FALSE(probe.IsMinimised());
  EXPECT_TRUE(probe.IsVisible());

  // The tray tip is only seen by pointing at the icon, which Qt does not
  // report: the owner hears of a movement as soon as the icon is there.
  TrayIconData tray;
  tray.owner = &probe;
  tray.id = kTrayId;
  tray.callbackMessage = kTrayMessage;
  tray.tip = "first tip";
  ASSERT_TRUE(TrayAdd(tray));
  pump();
  EXPECT_EQ(probe.trayCallbacks, std::vector<intptr_t>{kMsgMouseMove});
  TrayDelete(&probe, kTrayId);
}

// A list box and a PNG file in a picture box, as the seal viewer shows them.
class Viewer : public Window {
 public:
  Viewer() : Window("Viewer") {}
  ~Viewer() override { Destroy(); }
  std::vector<int> chosen;

 protected:
  void OnSelectionChange(int id) override { chosen.push_back(ComboSelection(id)); }
};

TEST(QtBackendTest, ComboBoxesAreRealListsAndPicturesScaleAPngFile) {
  Runtime runtime(OffscreenBackend(), std::make_unique<RealClock>());
  DialogTemplate t;
  t.title = "viewer";
  t.size = {200, 150};
  t.style = 0;
  t.controls = {{20, ControlKind::ComboBox, "", {10, 10, 100, 14}, 0},
                {21, ControlKind::Picture, "", {10, 30, 100, 100}, 0}};
  Viewer viewer;
  ASSERT_TRUE(viewer.Create(t));
  viewer.Show(ShowCommand::Show);
  auto pump = [&] { runtime.Loop().RunUntil([] { return false; }, 50); };
  QWidget* widget = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "viewer") widget = w;
  ASSERT_NE(widget, nullptr);

  viewer.AddComboItem(20, "公司公章");
  viewer.AddComboItem(20, "法人代表印鉴");
  viewer.SetComboSelection(20, 0);
  QComboBox* combo = widget->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText().toStdString(), "公司公章");
  // The user opens the list and takes the second entry.
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  pump();
  EXPECT_EQ(viewer.chosen, std::vector<int>{1});
  EXPECT_EQ(viewer.ItemText(20), "法人代表印鉴");

  // A wide red PNG, scaled into the white box keeping its shape.
  std::string png = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/wide.png";
  QImage red(60, 20, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(png), "PNG"));
  viewer.SetItemBackground(21, Rgb(255, 255, 255));
  viewer.SetItemImageFile(21, png);
  pump();
  std::string shot = png + ".shot.png";
  ASSERT_TRUE(runtime.GetBackend().Screenshot(viewer, shot));
  QImage picture(QString::fromStdString(shot));
  Rect r = viewer.ItemRect(21);
  EXPECT_EQ(picture.pixelColor(r.x + r.width / 2, r.y + r.height / 2), QColor(255, 0, 0));
  EXPECT_EQ(picture.pixelColor(r.x + r.width / 2, r.y + 10), QColor(255, 255, 255));

  // A file that is no image leaves the box empty.
  viewer.SetItemImageFile(21, shot + ".missing");
  pump();
  ASSERT_TRUE(runtime.GetBackend().Screenshot(viewer, shot));
  EXPECT_EQ(QImage(QString::fromStdString(shot)).pixelColor(r.x + r.width / 2, r.y + r.height / 2),
            QColor(255, 255, 255));
}

// A tree control is a real tree: the model's items with their colours, kept
// up as the model changes them, and a double-click comes back as the item's
// message.
TEST(QtBackendTest, TreeShowsTheModelsItemsAndReportsDoubleClicks) {
  Runtime runtime(OffscreenBackend(), std::make_unique<RealClock>());
  DialogTemplate t;
  t.title = "tree probe";
  t.size = {200, 120};
  t.controls = {{20, ControlKind::Tree, "", {10, 10, 180, 100}, 0}};
  Probe probe;
  ASSERT_TRUE(probe.Create(t));
  probe.SetItemBackground(20, Rgb(255, 255, 255));
  probe.SetItemColour(20, Rgb(0x15, 0x52, 0x66));
  int root = probe.InsertTreeItem(20, 0, "root");
  int child = probe.InsertTreeItem(20, root, "child");
  probe.ExpandTreeItem(20, root);
  probe.Show(ShowCommand::Show);
  auto* tree = ChildOf<QTreeWidget>("tree probe");
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* top = tree->topLevelItem(0);
  EXPECT_EQ(top->text(0).toStdString(), "root");
  EXPECT_TRUE(top->isExpanded());
  ASSERT_EQ(top->childCount(), 1);
  EXPECT_EQ(tree->palette().color(QPalette::Text), QColor(0x15, 0x52, 0x66));
  EXPECT_EQ(tree->palette().color(QPalette::Base), QColor(255, 255, 255));
  probe.InsertTreeItem(20, child, "grandchild");
  ASSERT_EQ(tree->topLevelItem(0)->child(0)->childCount(), 1);
  emit tree->itemDoubleClicked(tree->topLevelItem(0)->child(0), 0);
  runtime.Loop().RunUntil([] { return false; }, 50);
  EXPECT_EQ(probe.treeClicks, (std::vector<std::pair<int, int>>{{20, child}}));
}

// A list view is a real table: titled columns of the model's widths, grid
// lines, whole-row single selection; the user's clicks on rows come back as
// the model's selection and double-click messages, and the program's
// selection shows in the table.
TEST(QtBackendTest, ListViewIsATableOfRowsSelectedWhole) {
  Runtime runtime(OffscreenBackend(), std::make_unique<RealClock>());
  DialogTemplate t;
  t.title = "list probe";
  t.size = {300, 150};
  t.controls = {{50, ControlKind::ListView, "", {10, 10, 280, 120}, 0}};
  Probe probe;
  ASSERT_TRUE(probe.Create(t));
  probe.InsertListColumn(50, "证书持有者", 180);
  probe.InsertListColumn(50, "颁发者", 60);
  probe.InsertListRow(50, {"张三", "CA"});
  probe.Show(ShowCommand::Show);
  auto* table = ChildOf<QTableWidget>("list probe");
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->showGrid());
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
  ASSERT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->horizontalHeaderItem(0)->text().toStdString(), "证书持有者");
  EXPECT_EQ(table->columnWidth(0), 180);
  EXPECT_EQ(table->columnWidth(1), 60);
  probe.InsertListRow(50, {"李四", "SM2 CA"});
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(1, 1)->text().toStdString(), "SM2 CA");

  probe.SetListSelection(50, 1);
  ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 1);
  runtime.Loop().RunUntil([] { return false; }, 30);
  EXPECT_TRUE(probe.listSelections.empty()) << "the program's selection is no user event";

  QRect cell = table->visualRect(table->model()->index(0, 1));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  runtime.Loop().RunUntil([&] { return !probe.listSelections.empty(); }, 500);
  EXPECT_EQ(probe.listSelections, (std::vector<int>{0}));
  EXPECT_EQ(probe.ListSelection(50), 0);
  emit table->cellDoubleClicked(1, 0);
  runtime.Loop().RunUntil([&] { return !probe.listClicks.empty(); }, 500);
  EXPECT_EQ(probe.listClicks, (std::vector<std::pair<int, int>>{{50, 1}}));
  EXPECT_EQ(probe.ListSelection(50), 1);
}

}  // namespace
