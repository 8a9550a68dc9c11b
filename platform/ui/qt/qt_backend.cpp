/*
 * Implements the Backend interface on Qt widgets, with the QApplication owned by the backend. Each
 * model Window is mirrored by a QtWindowWidget kept in widgets_, and each tray id by a
 * QSystemTrayIcon kept in trays_; the model's WindowCreated, WindowChanged, WindowShown and
 * WindowDestroyed calls keep those widgets in step. The runtime's message loop is driven through
 * Qt: Wake queues one dispatch, TimersChanged arms a single-shot timer that dispatches pending
 * work, and Wait runs Qt's event processing until something arrives or its timer fires. Message
 * boxes, popup menus, tray changes and URL opening also write lines to the transcript.
 */
#include "platform/ui/qt/qt_backend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <map>

#include "platform/ui/qt/qt_drawing.h"
#include "platform/ui/qt/qt_window_widget.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace platform::ui::qt {
namespace {

// Runs the current runtime's pending loop work; when no runtime is current it does nothing.
void DispatchNow() {
  if (Runtime* rt = Runtime::Current()) rt->Loop().DispatchPending();
}

// Builds a QIcon from the image registry's Normal drawing at 16, 24, 32 and 48 pixels, so Qt can
// pick the nearest size for menus and the tray; image id 0, no runtime or an unknown id give an
// empty icon.
QIcon IconOf(int image) {
  Runtime* rt = Runtime::Current();
  const Drawing* d = rt && image ? rt->Images().Find(image, ImageState::Normal) : nullptr;
  if (!d) return QIcon();
  QIcon icon;
  for (int size : {16, 24, 32, 48}) icon.addPixmap(ToPixmap(*d, size, size));
  return icon;
}

class QtBackend : public Backend {
 public:
  QtBackend(int& argc, char** argv) {
    app_ = std::make_unique<QApplication>(argc, argv);
    // Whether the program keeps running with no window open is left to the runtime; otherwise Qt
    // would quit its loop when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // Substitutions are installed before the default font is set, so the family named here already
    // resolves to the CJK family.
    InstallFontSubstitutions();
    QApplication::setFont(MakeFont("宋体", 9));
    // Parented to the application so Qt frees it with app_; single-shot because TimersChanged
    // re-arms it with each new deadline.
    timer_ = new QTimer(app_.get());
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, [] { DispatchNow(); });
    // Has no slot: its timeout event only serves to end the WaitForMoreEvents wait in Wait.
    waitTimer_ = new QTimer(app_.get());
    waitTimer_->setSingleShot(true);
  }

  // Trays go first; each widget is detached so no late Qt event reaches its model window, and only
  // top-level widgets are deleted because children are freed with their parents. The final flush
  // frees widgets queued by WindowDestroyed while the QApplication member still exists.
  ~QtBackend() override {
    for (auto& [id, tray] : trays_) delete tray;
    trays_.clear();
    for (auto& [window, widget] : widgets_) {
      widget->Detach();
      if (!widget->parentWidget()) delete widget;
    }
    widgets_.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  const char* Name() const override { return "qt"; }

  // Pump
  void Wake() override {
    // The exchange coalesces wakes: any number of Wake calls before the queued call runs produce
    // one dispatch, and the queued connection makes it run on the application's thread.
    if (wakePending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        app_.get(),
        [this] {
          // Cleared before dispatching, so a Wake made during DispatchNow queues another pass
          // instead of being swallowed.
          wakePending_.store(false);
          DispatchNow();
        },
        Qt::QueuedConnection);
  }

  // A timeout of 0 polls once without blocking, a negative one blocks until any event, and a
  // positive one blocks at most that long, capped at INT32_MAX because QTimer takes an int;
  // Wait(5000) arms waitTimer_ for 5000 ms.
  void Wait(int64_t timeoutMs) override {
    if (timeoutMs == 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      return;
    }
    if (timeoutMs > 0) waitTimer_->start(static_cast<int>(std::min<int64_t>(timeoutMs, INT32_MAX)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Stopped when another event ended the wait first, so its timeout cannot cut a later wait
    // short.
    waitTimer_->stop();
    // Objects released with deleteLater are not freed by a bare processEvents call, so posted
    // deferred deletes are flushed after each wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A negative delay means no model timer is due; otherwise the restart replaces any earlier
  // deadline, and 0 fires on the next event pass.
  void TimersChanged(int64_t delayMs) override {
    if (delayMs < 0)
      timer_->stop();
    else
      timer_->start(static_cast<int>(std::min<int64_t>(delayMs, INT32_MAX)));
  }

  // Windows
  QtWindowWidget* WidgetOf(Window& window) {
    // Null for a window never created here or already destroyed.
    auto it = widgets_.find(&window);
    return it == widgets_.end() ? nullptr : it->second;
  }

  // A widget gets a Qt parent only when the window has child style and its parent has a widget; a
  // modal owned top-level window is made application-modal. Every widget starts hidden until
  // WindowShown.
  void WindowCreated(Window& window) override {
    QWidget* parent = nullptr;
    if (window.Parent() && (window.Style() & kWindowChild)) parent = WidgetOf(*window.Parent());
    auto* widget = new QtWindowWidget(&window, parent);
    if (!parent && window.IsModal() && window.Parent())
      widget->setWindowModality(Qt::ApplicationModal);
    widget->hide();
    widgets_[&window] = widget;
  }

  // Erased before Detach so later lookups miss it; deleteLater leaves freeing to Qt's event
  // processing, so a widget whose own handler is still on the stack is not freed under it.
  void WindowDestroyed(Window& window) override {
    auto it = widgets_.find(&window);
    if (it == widgets_.end()) return;
    QtWindowWidget* widget = it->second;
    widgets_.erase(it);
    widget->Detach();
    widget->deleteLater();
  }

  void WindowChanged(Window& window, int controlId) override {
    QtWindowWidget* widget = WidgetOf(window);
    if (!widget) return;
    // Control id 0 stands for the window itself, anything else for one of its controls.
    if (controlId == 0)
      widget->SyncWindow();
    else
      widget->SyncControl(controlId);
  }

  void WindowShown(Window& window) override {
    QtWindowWidget* widget = WidgetOf(window);
    if (!widget) return;
    // Only top-level windows are recorded, and "hidden" takes precedence over "minimised".
    if (!(window.Style() & kWindowChild))
      WriteTranscript(std::string(!window.IsVisible()    ? "hidden "
                                  : window.IsMinimised() ? "minimised "
                                                         : "shown ") +
                      window.ClassName());
    // A child widget is just shown; only a top-level window shows minimised or normal.
    if (!window.IsVisible())
      widget->hide();
    else if (widget->parentWidget())
      widget->show();
    else if (window.IsMinimised())
      widget->showMinimized();
    else
      widget->showNormal();
  }

  void SetForeground(Window& window) override {
    // Recorded even when the window has no widget.
    WriteTranscript("foreground " + window.ClassName());
    if (QtWindowWidget* widget = WidgetOf(window)) {
      widget->raise();
      widget->activateWindow();
    }
  }

  void PaintNow(Window& window) override {
    if (QtWindowWidget* widget = WidgetOf(window)) {
      // Repaints synchronously, then processes pending non-input events so the result reaches the
      // screen without running user input handlers inside this call.
      if (widget->isVisible()) widget->repaint();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }

  void BeginCaptionDrag(Window& window) override {
    if (QtWindowWidget* widget = WidgetOf(window)) widget->StartDrag();
  }

  Size DialogBaseUnits(const std::string& family, int points) override {
    // As the window system measures a dialog font: the average width of the
    // Latin letters, and the character height (without the line gap that
    // this font's metrics add).
    QFont font = MakeFont(family, points);
    // 52 letters make width/26 twice the average letter width, so (width/26 + 1)/2 is the average
    // rounded: 364 px gives 14, then 7. For 9 points MakeFont sets 12 px, so the result is {7,
    // 12}.
    QFontMetrics fm(font);
    int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, font.pixelSize()};
  }

  Size ScreenSize() override {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Falls back to 1024x768 when Qt reports no primary screen; availableGeometry leaves out
    // panels and taskbars.
    if (!screen) return {1024, 768};
    QRect r = screen->availableGeometry();
    return {r.width(), r.height()};
  }

  Point CursorPos() override {
    // Global screen coordinates.
    QPoint p = QCursor::pos();
    return {p.x(), p.y()};
  }

  // Services
  int MessageBox(Window* owner, const std::string& text, const std::string& caption,
                 unsigned type) override {
    // The high nibble of type picks the icon and the low nibble the buttons; each button is mapped
    // to the id the caller gets back.
    QWidget* parent = owner ? WidgetOf(*owner) : nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
      case kMbIconError:
        icon = QMessageBox::Critical;
        break;
      case kMbIconQuestion:
        icon = QMessageBox::Question;
        break;
      case kMbIconWarning:
        icon = QMessageBox::Warning;
        break;
      case kMbIconInformation:
        icon = QMessageBox::Information;
        break;
      default:
        break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, parent);
    std::map<QAbstractButton*, int> ids;
    auto add = [&](const char* label, QMessageBox::ButtonRole role, int id) {
      ids[box.addButton(QString::fromUtf8(label), role)] = id;
    };
    switch (type & 0xF) {
      case kMbOkCancel:
        add("确定", QMessageBox::AcceptRole, kIdOk);
        add("取消", QMessageBox::RejectRole, kIdCancel);
        break;
      case kMbYesNoCancel:
        add("是", QMessageBox::YesRole, kIdYes);
        add("否", QMessageBox::NoRole, kIdNo);
        add("取消", QMessageBox::RejectRole, kIdCancel);
        break;
      case kMbYesNo:
        add("是", QMessageBox::YesRole, kIdYes);
        add("否", QMessageBox::NoRole, kIdNo);
        break;
      case kMbRetryCancel:
        add("重试", QMessageBox::AcceptRole, kIdRetry);
        add("取消", QMessageBox::RejectRole, kIdCancel);
        break;
      default:
        add("确定", QMessageBox::AcceptRole, kIdOk);
        break;
    }
    // Written before exec, which blocks until the box is answered.
    WriteTranscript("messagebox [" + caption + "] " + text);
    box.exec();
    // clickedButton is null when the box was closed without a button, so the lookup misses.
    auto it = ids.find(box.clickedButton());
    if (it != ids.end()) return it->second;
    // Closed without a button: Cancel when there is one, else the first button.
    int type4 = type & 0xF;
    return type4 == kMbOk ? kIdOk : type4 == kMbYesNo ? kIdNo : kIdCancel;
  }

  // Returns the chosen item's command, or 0 when the menu is dismissed, so a command of 0 cannot
  // be told apart from dismissal. The default item is shown bold and grayed items disabled.
  int TrackPopupMenu(const Menu& menu, Point screen, Window* owner) override {
    QMenu popup(owner ? WidgetOf(*owner) : nullptr);
    for (const MenuItem& item : menu.items) {
      if (item.separator) {
        popup.addSeparator();
        continue;
      }
      QAction* action = popup.addAction(IconOf(item.image), QString::fromStdString(item.text));
      action->setData(item.command);
      action->setEnabled(!item.grayed);
      if (item.isDefault) {
        QFont f = action->font();
        f.setBold(true);
        action->setFont(f);
      }
    }
    QAction* chosen = popup.exec(QPoint(screen.x, screen.y));
    return chosen ? chosen->data().toInt() : 0;
  }

  bool TrayAdd(const TrayIconData& icon) override {
    // A duplicate id is refused and the existing icon kept.
    if (trays_.count(icon.id)) return false;
    auto* tray = new QSystemTrayIcon(IconOf(icon.icon));
    tray->setToolTip(QString::fromStdString(icon.tip));
    Window* owner = icon.owner;
    int id = icon.id, message = icon.callbackMessage;
    // The lambda keeps the owner pointer, id and message by value and checks IsCreated before
    // posting; a click or double-click reaches the owner as a left button down, the context
    // request as a right button up, and any other reason is dropped.
    QObject::connect(tray, &QSystemTrayIcon::activated,
                     [owner, id, message](QSystemTrayIcon::ActivationReason r) {
                       if (!owner || !owner->IsCreated()) return;
                       if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                         owner->PostMessage(message, id, kMsgLButtonDown);
                       else if (r == QSystemTrayIcon::Context)
                         owner->PostMessage(message, id, kMsgRButtonUp);
                     });
    tray->show();
    trays_[icon.id] = tray;
    // Qt's tray icon reports no pointer movement, and its tip is only seen by
    // pointing at it: the movement the owner would hear of first is passed
    // on now, so the tip shown is the one the owner sets on movement.
    if (owner && owner->IsCreated()) owner->PostMessage(message, id, kMsgMouseMove);
    WriteTranscript("tray add " + std::to_string(icon.id) + " tip=" + icon.tip);
    return true;
  }

  // The owner argument is not used here; only an existing id is updated.
  bool TraySetTip(Window*, int id, const std::string& tip) override {
    auto it = trays_.find(id);
    if (it == trays_.end()) return false;
    it->second->setToolTip(QString::fromStdString(tip));
    WriteTranscript("tray tip " + std::to_string(id) + " tip=" + tip);
    return true;
  }

  bool TrayBalloon(Window*, int id, const Balloon& balloon) override {
    auto it = trays_.find(id);
    if (it == trays_.end()) return false;
    // The shortest time the desktop shows a notification for.
    it->second->showMessage(
        QString::fromStdString(balloon.title), QString::fromStdString(balloon.body),
        balloon.information ? QSystemTrayIcon::Information : QSystemTrayIcon::NoIcon, 10000);
    WriteTranscript("balloon [" + balloon.title + "] " + balloon.body);
    return true;
  }

  bool TrayDelete(Window*, int id) override {
    auto it = trays_.find(id);
    if (it == trays_.end()) return false;
    // Hidden before deleting so it leaves the tray at once.
    it->second->hide();
    delete it->second;
    trays_.erase(it);
    WriteTranscript("tray delete " + std::to_string(id));
    return true;
  }

  bool SetClipboardText(const std::string& text) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard the call fails instead of dropping the text.
    if (!clipboard) return false;
    clipboard->setText(QString::fromStdString(text));
    return true;
  }

  std::string ClipboardText() override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
  }

  bool OpenUrl(const std::string& url, bool maximised) override {
    // The maximised flag appears only in the transcript; QDesktopServices is given just the URL.
    WriteTranscript("open " + url + (maximised ? " maximised" : ""));
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  }

  bool Screenshot(Window& window, const std::string& pngPath) override {
    QtWindowWidget* widget = WidgetOf(window);
    if (!widget) return false;
    // grab renders the widget with its children; false when the window has no widget or the PNG
    // cannot be written.
    return widget->grab().save(QString::fromStdString(pngPath), "PNG");
  }

  void BeforeExit() override {
    // Icons are only hidden here; the destructor frees them.
    for (auto& [id, tray] : trays_) tray->hide();
    WriteTranscript("exit");
  }

 private:
  // Declared first, so it is destroyed after the other members; the two timers are children of it,
  // which is why they are held as plain pointers.
  std::unique_ptr<QApplication> app_;
  QTimer* timer_ = nullptr;
  QTimer* waitTimer_ = nullptr;
  std::atomic<bool> wakePending_{false};
  // Top-level widgets are freed by the backend and child widgets by their Qt parents.
  std::map<Window*, QtWindowWidget*> widgets_;
  // Owned: deleted in TrayDelete and in the destructor.
  std::map<int, QSystemTrayIcon*> trays_;
};

}  // namespace

// argc is passed by reference because QApplication keeps referring to it and may remove the
// arguments it handles.
std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv) {
  return std::make_unique<QtBackend>(argc, argv);
}

}  // namespace platform::ui::qt
