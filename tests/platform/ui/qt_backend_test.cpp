// The Qt backend offscreen: clicks, drags, keys and typing on the widgets
// come back to the model as its messages.
#include "platform/ui/qt/qt_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "platform/ui/runtime.h"
#include "platform/ui/services.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace {

constexpr int kTrayMessage = kMsgUser + 110;
constexpr int kTrayId = 309;

class Probe : public Window {
 public:
  Probe() : Window("Probe") {}
  ~Probe() override { Destroy(); }
  std::vector<int> commands;
  std::vector<int> keys;
  std::vector<intptr_t> trayCallbacks;  // the mouse messages, in order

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
};

TEST(QtBackendTest, WidgetInputComesBackAsMessages) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "qt_backend_test";
  char* argv[] = {name, nullptr};
  Runtime runtime(qt::MakeQtBackend(argc, argv), std::make_unique<RealClock>());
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

}  // namespace
