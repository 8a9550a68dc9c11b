/*
 * QtWindowWidget is the Qt widget for one model Window. It paints labels, buttons, check boxes and
 * pictures itself from the model's controls, and for edits, combo boxes, trees, list views and
 * animations it keeps real Qt child widgets in maps keyed by control id. The Sync methods copy
 * model state into the widget, while Qt signals and mouse and key events go back as model calls or
 * posted messages. The syncing_ flag is raised around every change in either direction so that the
 * change is not echoed back; after Detach every handler stops, because window_ is null.
 */
#include "platform/ui/qt/qt_window_widget.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QHeaderView>
#include <QPalette>

#include "platform/ui/qt/qt_drawing.h"
#include "platform/ui/runtime.h"

namespace platform::ui::qt {
namespace {

// The kinds whose press and release this widget handles itself.
bool IsClickable(const Control& c) {
  return c.kind == ControlKind::ImageButton || c.kind == ControlKind::Button ||
         c.kind == ControlKind::CheckBox;
}

QRect ToQRect(const Rect& r) {
  return QRect(r.x, r.y, r.width, r.height);
}

// Horizontal alignment only; anything other than Centre or Right is left-aligned.
int QtAlign(Align a) {
  switch (a) {
    case Align::Centre:
      return Qt::AlignHCenter;
    case Align::Right:
      return Qt::AlignRight;
    default:
      return Qt::AlignLeft;
  }
}

}  // namespace

// Mouse tracking reports hover movement while no button is down, and StrongFocus lets the widget
// receive key events. Native children are created up front for the controls that have them; the
// other kinds are only painted.
QtWindowWidget::QtWindowWidget(Window* window, QWidget* parent) : QWidget(parent), window_(window) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setFocusPolicy(Qt::StrongFocus);
  SyncWindow();
  for (const auto& c : window_->Controls()) {
    if (c->kind == ControlKind::Edit) SyncEdit(*c);
    if (c->kind == ControlKind::ComboBox) SyncCombo(*c);
    if (c->kind == ControlKind::Animation) SyncAnimation(*c);
    if (c->kind == ControlKind::Tree) SyncTree(*c);
    if (c->kind == ControlKind::ListView) SyncList(*c);
  }
}

// Creates one QLabel per control and reuses it afterwards; it ignores the mouse so clicks reach
// this widget's own hit testing. The path is kept as a property so the picture is reloaded only
// when it changes, while geometry and visibility are updated on every call.
void QtWindowWidget::SyncAnimation(const Control& c) {
  QLabel*& label = animations_[c.id];
  if (!label) {
    label = new QLabel(this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setScaledContents(true);
  }
  label->setGeometry(ToQRect(c.rect));
  label->setVisible(c.visible);
  QString path = QString::fromStdString(c.text);
  if (label->property("orvaPath").toString() == path) return;
  label->setProperty("orvaPath", path);
  // The old movie is unset from the label before it is deleted.
  if (QMovie* old = label->movie()) {
    label->setMovie(nullptr);
    delete old;
  }
  label->clear();
  if (path.isEmpty()) return;
  // A GIF plays on Qt's timers in a loop; any other picture is shown still.
  auto* movie = new QMovie(path, QByteArray(), label);
  // A frame count other than 1, including an unknown count, with GIF format plays as a movie; a
  // single-frame or unreadable file goes to setPixmap, and an unloadable one leaves the label
  // blank.
  if (movie->isValid() && movie->frameCount() != 1 && movie->format() == "gif") {
    label->setMovie(movie);
    movie->start();
  } else {
    delete movie;
    label->setPixmap(QPixmap(path));
  }
}

// With window_ null every handler returns early; the signals of the native children are
// disconnected and the maps emptied, while the children themselves stay as Qt children of this
// widget.
void QtWindowWidget::Detach() {
  window_ = nullptr;
  for (auto& [id, edit] : edits_) edit->disconnect();
  edits_.clear();
  for (auto& [id, combo] : combos_) combo->disconnect();
  combos_.clear();
  for (auto& [id, tree] : trees_) tree->disconnect();
  trees_.clear();
  for (auto& [id, list] : lists_) list->disconnect();
  lists_.clear();
  hide();
}

// Window flags and the title apply only to a top-level widget; a child-style window without a Qt
// parent is treated as top-level. syncing_ keeps the moveEvent caused by setGeometry from writing
// the position back to the model.
void QtWindowWidget::SyncWindow() {
  if (!window_) return;
  syncing_ = true;
  unsigned style = window_->Style();
  bool child = (style & kWindowChild) && parentWidget();
  if (!child) {
    Qt::WindowFlags flags = Qt::Window;
    // A popup becomes a frameless tool window, a window without a caption becomes frameless, and a
    // captioned one gets title, close button and system menu.
    if (style & kWindowPopup)
      flags = Qt::Tool | Qt::FramelessWindowHint;
    else if (!(style & kWindowCaption))
      flags |= Qt::FramelessWindowHint;
    else
      flags |= Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    if (style & kWindowMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (window_->IsTopmost()) flags |= Qt::WindowStaysOnTopHint;
    // Only changed flags are applied, because setWindowFlags hides the widget, which is why it is
    // shown again when it was visible.
    if (windowFlags() != flags) {
      bool wasVisible = isVisible();
      setWindowFlags(flags);
      if (wasVisible) show();
    }
    setWindowTitle(QString::fromStdString(window_->Title()));
  }
  Rect b = window_->Bounds();
  if (geometry() != QRect(b.x, b.y, b.width, b.height)) setGeometry(b.x, b.y, b.width, b.height);
  syncing_ = false;
  update();
}

// Connected once when the edit is made. textEdited fires only for the user's typing, not for
// setText; the text is sent to the model inside syncing_, so the SyncControl that follows returns
// early. Return posts the same key message as keyPressEvent.
void QtWindowWidget::SyncEdit(const Control& c) {
  QLineEdit*& edit = edits_[c.id];
  if (!edit) {
    edit = new QLineEdit(this);
    edit->setFrame(true);
    int id = c.id;
    QObject::connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
      if (window_ && !syncing_) {
        syncing_ = true;
        window_->TypeItemText(id, text.toStdString());
        syncing_ = false;
      }
    });
    QObject::connect(edit, &QLineEdit::returnPressed, this, [this] {
      if (window_) window_->PostMessage(kMsgKeyDown, kKeyReturn, 0);
    });
  }
  edit->setGeometry(ToQRect(c.rect));
  edit->setVisible(c.visible);
  edit->setEnabled(c.enabled);
  edit->setReadOnly(c.readOnly);
  edit->setEchoMode(c.password ? QLineEdit::Password : QLineEdit::Normal);
  // Family and size fall back to the window's font when the control leaves them unset; bold always
  // comes from the control.
  edit->setFont(MakeFont(c.font.family.empty() ? window_->Font().family : c.font.family,
                         c.font.points ? c.font.points : window_->Font().points, c.font.bold));
  QString text = QString::fromStdString(c.text);
  // Set only when it differs, so the cursor is not reset while the user types.
  if (edit->text() != text) edit->setText(text);
  // Focus follows the model's focus item only when the edit is visible and lacks focus.
  if (window_->FocusItem() == c.id && c.visible && !edit->hasFocus()) edit->setFocus();
}

// activated fires only on the user's choice. The items are rebuilt only when the list differs, and
// a selection of -1 leaves the box with no current item.
void QtWindowWidget::SyncCombo(const Control& c) {
  QComboBox*& combo = combos_[c.id];
  if (!combo) {
    combo = new QComboBox(this);
    int id = c.id;
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, id](int index) {
      if (window_ && !syncing_) {
        syncing_ = true;
        window_->ChooseComboItem(id, index);
        syncing_ = false;
      }
    });
  }
  combo->setGeometry(ToQRect(c.rect));
  combo->setVisible(c.visible);
  combo->setEnabled(c.enabled);
  combo->setFont(MakeFont(c.font.family.empty() ? window_->Font().family : c.font.family,
                          c.font.points ? c.font.points : window_->Font().points, c.font.bold));
  QStringList items;
  for (const std::string& item : c.items) items << QString::fromStdString(item);
  QStringList shown;
  for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
  if (shown != items) {
    combo->clear();
    combo->addItems(items);
  }
  if (combo->currentIndex() != c.selection) combo->setCurrentIndex(c.selection);
}

// Caches by path, including images that failed to load, so a missing file is not read again on
// every paint; returns null for those.
const QImage* QtWindowWidget::PictureOf(const std::string& path) {
  auto it = pictures_.find(path);
  if (it == pictures_.end()) it = pictures_.emplace(path, QImage(QString::fromStdString(path))).first;
  return it->second.isNull() ? nullptr : &it->second;
}

// The model's items are rebuilt into the widget whole: trees here are small
// and change only when the window fills them.
void QtWindowWidget::SyncTree(const Control& c) {
  // Items must come after their parents: the parent is looked up by handle in made, and an unknown
  // handle yields null, which makes the item top-level.
  QTreeWidget*& tree = trees_[c.id];
  if (!tree) {
    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    // Double-click does not expand, so it only reports the item's handle, stored as user data, to
    // the model.
    tree->setExpandsOnDoubleClick(false);
    int id = c.id;
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, this,
                     [this, id](QTreeWidgetItem* item, int) {
                       if (window_ && item) window_->DoubleClickTreeItem(id, item->data(0, Qt::UserRole).toInt());
                     });
  }
  tree->setGeometry(ToQRect(c.rect));
  tree->setVisible(c.visible);
  tree->setEnabled(c.enabled);
  tree->setFont(MakeFont(c.font.family.empty() ? window_->Font().family : c.font.family,
                         c.font.points ? c.font.points : window_->Font().points, c.font.bold));
  QPalette palette = tree->palette();
  palette.setColor(QPalette::Base, c.hasBackground ? ToQColor(c.background) : QColor(Qt::white));
  palette.setColor(QPalette::Text, c.hasTextColour ? ToQColor(c.textColour) : QColor(Qt::black));
  tree->setPalette(palette);
  tree->clear();
  std::map<int, QTreeWidgetItem*> made;
  for (const TreeItem& item : c.treeItems) {
    QTreeWidgetItem* parent = item.parent ? made[item.parent] : nullptr;
    auto* w = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    w->setText(0, QString::fromStdString(item.text));
    w->setData(0, Qt::UserRole, item.handle);
    made[item.handle] = w;
  }
  // Expansion is applied in a second pass, once every child exists.
  for (const TreeItem& item : c.treeItems)
    if (made[item.handle]) made[item.handle]->setExpanded(item.expanded);
}

// A list view is a table with grid lines whose rows are selected whole, one
// at a time; the user's selection and double-clicks come back to the model.
void QtWindowWidget::SyncList(const Control& c) {
  QTableWidget*& list = lists_[c.id];
  if (!list) {
    list = new QTableWidget(this);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->setVisible(false);
    list->horizontalHeader()->setHighlightSections(false);
    int id = c.id;
    QObject::connect(list, &QTableWidget::itemSelectionChanged, this, [this, id] {
      QTableWidget* table = lists_[id];
      if (!window_ || syncing_ || !table) return;
      auto rows = table->selectionModel()->selectedRows();
      if (rows.isEmpty()) return;
      syncing_ = true;
      window_->SelectListRow(id, rows.first().row());
      syncing_ = false;
    });
    QObject::connect(list, &QTableWidget::cellDoubleClicked, this, [this, id](int row, int) {
      if (!window_ || syncing_) return;
      syncing_ = true;
      window_->DoubleClickListRow(id, row);
      syncing_ = false;
    });
  }
  // Blocks the table's signals while it is updated, so rebuilding rows or selecting a row is not
  // reported back to the model as the user's selection.
  QSignalBlocker quiet(list);
  list->setGeometry(ToQRect(c.rect));
  list->setVisible(c.visible);
  list->setEnabled(c.enabled);
  list->setFont(MakeFont(c.font.family.empty() ? window_->Font().family : c.font.family,
                         c.font.points ? c.font.points : window_->Font().points, c.font.bold));
  list->setColumnCount(static_cast<int>(c.columns.size()));
  for (size_t i = 0; i < c.columns.size(); ++i) {
    list->setHorizontalHeaderItem(static_cast<int>(i),
                                  new QTableWidgetItem(QString::fromStdString(c.columns[i].title)));
    list->setColumnWidth(static_cast<int>(i), c.columns[i].width);
  }
  // Existing cells are reused and only their changed text replaced; a row shorter than the columns
  // leaves its remaining cells untouched.
  list->setRowCount(static_cast<int>(c.rows.size()));
  for (size_t r = 0; r < c.rows.size(); ++r)
    for (size_t i = 0; i < c.rows[r].size(); ++i) {
      QString text = QString::fromStdString(c.rows[r][i]);
      QTableWidgetItem* item = list->item(static_cast<int>(r), static_cast<int>(i));
      if (!item)
        list->setItem(static_cast<int>(r), static_cast<int>(i), new QTableWidgetItem(text));
      else if (item->text() != text)
        item->setText(text);
    }
  // A negative selection clears it; otherwise the model's row is selected whole.
  if (c.selection < 0)
    list->clearSelection();
  else
    list->selectRow(c.selection);
}

void QtWindowWidget::SyncControl(int id) {
  // Returns while syncing_ is set: a model change caused by this widget's own signal handlers is
  // not applied back to it.
  if (!window_ || syncing_) return;
  const Control* c = window_->Item(id);
  if (!c) return;
  if (c->kind == ControlKind::Edit || c->kind == ControlKind::ComboBox) {
    // Edits and combo boxes are updated inside syncing_, so any model call their signals make
    // during the update is dropped.
    syncing_ = true;
    if (c->kind == ControlKind::Edit)
      SyncEdit(*c);
    else
      SyncCombo(*c);
    syncing_ = false;
  }
  if (c->kind == ControlKind::Animation) SyncAnimation(*c);
  if (c->kind == ControlKind::Tree) SyncTree(*c);
  if (c->kind == ControlKind::ListView) SyncList(*c);
  // Repaints the controls this widget draws itself.
  update();
}

// The background drawing is scaled over the whole widget, else the window's colour, else light
// grey. Controls are painted in model order, so later ones lie on top, which HitButton follows by
// searching backwards.
void QtWindowWidget::paintEvent(QPaintEvent*) {
  if (!window_) return;
  QPainter p(this);
  Runtime* rt = Runtime::Current();
  QRectF all(0, 0, width(), height());
  const Drawing* background =
      window_->BackgroundImage() && rt
          ? rt->Images().Find(window_->BackgroundImage(), ImageState::Normal)
          : nullptr;
  if (background)
    Render(p, *background, all);
  else
    p.fillRect(rect(), window_->HasBackgroundColour() ? ToQColor(window_->BackgroundColour())
                                                      : QColor(0xF0, 0xF0, 0xF0));
  for (const auto& c : window_->Controls())
    if (c->visible) PaintControl(p, *c);
}

void QtWindowWidget::PaintControl(QPainter& p, const Control& c) {
  Runtime* rt = Runtime::Current();
  QRect r = ToQRect(c.rect);
  const FontSpec& wf = window_->Font();
  QFont font = MakeFont(c.font.family.empty() ? wf.family : c.font.family,
                        c.font.points ? c.font.points : wf.points, c.font.bold);
  // Keyboard focus shows as hover; a control shows as pressed only while the pointer is still over
  // it, so dragging off shows it released.
  bool hover = c.enabled && (hoverId_ == c.id || window_->FocusItem() == c.id);
  bool pressed = c.enabled && pressedId_ == c.id && hoverId_ == c.id;
  switch (c.kind) {
    case ControlKind::Label:
    case ControlKind::ColouredLabel: {
      if (c.hasBackground) p.fillRect(r, ToQColor(c.background));
      p.setFont(font);
      p.setPen(c.enabled ? (c.hasTextColour ? ToQColor(c.textColour) : QColor(0, 0, 0))
                         : QColor(0xA0, 0xA0, 0xA0));
      p.drawText(r, QtAlign(c.align) | Qt::AlignVCenter | Qt::TextSingleLine,
                 QString::fromStdString(c.text));
      break;
    }
    // A picture with a file, or with a background and no image id, is drawn from the file;
    // otherwise it draws its registry image like an image button.
    case ControlKind::Picture:
      if (!c.imageFile.empty() || (c.hasBackground && !c.image)) {
        PaintPictureFile(p, c);
        break;
      }
      [[fallthrough]];
    case ControlKind::ImageButton: {
      ImageState state = !c.enabled ? ImageState::Disabled
                         : pressed  ? ImageState::Pressed
                         : hover    ? ImageState::Hover
                                    : ImageState::Normal;
      const Drawing* d = c.image && rt ? rt->Images().Find(c.image, state) : nullptr;
      if (d) {
        // A disabled control with no disabled image of its own is drawn faded at 0.45 opacity.
        bool fade = !c.enabled && !rt->Images().HasOwnDisabled(c.image);
        Render(p, *d, QRectF(r), fade ? 0.45 : 1.0);
        break;
      }
      // Only an image button without a drawing falls through to the plain button look.
      if (c.kind == ControlKind::Picture) break;
      [[fallthrough]];
    }
    case ControlKind::Button: {
      p.save();
      p.setRenderHint(QPainter::Antialiasing, true);
      QColor fill = !c.enabled ? QColor(0xEE, 0xEE, 0xEE)
                    : pressed  ? QColor(0xCC, 0xE0, 0xF7)
                    : hover    ? QColor(0xE5, 0xF1, 0xFB)
                               : QColor(0xFD, 0xFD, 0xFD);
      p.setBrush(fill);
      p.setPen(
          QPen(c.isDefault && c.enabled ? QColor(0x1E, 0x6F, 0xD0) : QColor(0xAD, 0xB5, 0xBD), 1));
      // The half-pixel inset puts the 1 px outline on pixel centres so it stays sharp.
      p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
      p.setFont(font);
      p.setPen(c.enabled ? QColor(0x20, 0x20, 0x20) : QColor(0xA0, 0xA0, 0xA0));
      p.drawText(r, Qt::AlignCenter, QString::fromStdString(c.text));
      p.restore();
      break;
    }
    case ControlKind::CheckBox: {
      p.save();
      p.setRenderHint(QPainter::Antialiasing, true);
      // A 13 px box centred vertically, 1 px in from the left; the text starts at 19 px, beyond
      // the box plus a gap.
      QRectF box(r.x() + 1, r.y() + (r.height() - 13) / 2.0, 13, 13);
      p.setPen(QPen(QColor(0x70, 0x78, 0x80), 1));
      p.setBrush(Qt::white);
      p.drawRect(box);
      if (c.checked) {
        p.setPen(QPen(QColor(0x1E, 0x6F, 0xD0), 2));
        p.drawPolyline(
            QPolygonF({box.topLeft() + QPointF(3, 6.5), box.topLeft() + QPointF(5.5, 9.5),
                       box.topLeft() + QPointF(10, 3.5)}));
      }
      p.setFont(font);
      p.setPen(c.hasTextColour ? ToQColor(c.textColour) : QColor(0, 0, 0));
      p.drawText(r.adjusted(19, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::fromStdString(c.text));
      p.restore();
      break;
    }
    // These kinds are drawn by their native child widgets, or not by this method at all.
    case ControlKind::Edit:
    case ControlKind::Hosted:
    case ControlKind::Animation:
    case ControlKind::ComboBox:
    case ControlKind::Tree:
    case ControlKind::ListView:
      break;
  }
}

// A PNG file scaled into the control, its shape kept, centred on the
// control's background.
void QtWindowWidget::PaintPictureFile(QPainter& p, const Control& c) {
  QRect r = ToQRect(c.rect);
  if (c.hasBackground) {
    p.fillRect(r, ToQColor(c.background));
    p.setPen(QPen(QColor(0xD0, 0xD7, 0xDE), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  const QImage* image = c.imageFile.empty() ? nullptr : PictureOf(c.imageFile);
  if (!image) return;
  // Fitted inside a 4 px margin on each side, keeping the shape: a 200x100 image in a 100x60
  // control has 92x52 to fill and becomes 92x46, centred.
  QSize fitted = image->size().scaled(r.size() - QSize(8, 8), Qt::KeepAspectRatio);
  QRect target(QPoint(0, 0), fitted);
  target.moveCenter(r.center());
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(target, *image);
  p.restore();
}

// Returns the id of the topmost visible, enabled clickable control under the point, or 0 when
// there is none.
int QtWindowWidget::HitButton(QPoint point) const {
  if (!window_) return 0;
  const auto& controls = window_->Controls();
  // The last drawn lies on top.
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    const Control& c = **it;
    if (c.visible && c.enabled && IsClickable(c) && ToQRect(c.rect).contains(point)) return c.id;
  }
  return 0;
}

void QtWindowWidget::mousePressEvent(QMouseEvent* event) {
  if (!window_) return;
  if (event->button() != Qt::LeftButton) return;
  QPoint pos = event->position().toPoint();
  // The press and its global position are kept for StartDrag, which may be called afterwards.
  leftDown_ = true;
  pressGlobal_ = event->globalPosition().toPoint();
  int id = HitButton(pos);
  // A press on a clickable control is kept here and becomes a click only on release; any other
  // press goes to the model in widget coordinates.
  if (id) {
    pressedId_ = id;
    hoverId_ = id;
    update();
    return;
  }
  window_->PostMessage(kMsgLButtonDown, pos.x(), pos.y());
}

void QtWindowWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!window_) return;
  // While dragging, the window is moved through the model, which then updates the widget's
  // geometry; the drag ends once the left button is no longer held.
  if (dragging_) {
    if (!(event->buttons() & Qt::LeftButton)) {
      dragging_ = false;
      return;
    }
    QPoint topLeft = event->globalPosition().toPoint() - dragOffset_;
    Rect b = window_->Bounds();
    window_->Move({topLeft.x(), topLeft.y(), b.width, b.height});
    return;
  }
  int id = HitButton(event->position().toPoint());
  // Cursor and repaint change only when the hovered control changes.
  if (id != hoverId_) {
    hoverId_ = id;
    const Control* c = id ? window_->Item(id) : nullptr;
    if (c && c->handCursor)
      setCursor(Qt::PointingHandCursor);
    else
      unsetCursor();
    update();
  }
}

void QtWindowWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!window_) return;
  if (event->button() != Qt::LeftButton) return;
  leftDown_ = false;
  dragging_ = false;
  int pressed = pressedId_;
  pressedId_ = 0;
  update();
  // A click counts only when released over the control that was pressed.
  if (!pressed || HitButton(event->position().toPoint()) != pressed) return;
  const Control* c = window_->Item(pressed);
  // The check box is toggled in the model before the command is posted, so the handler sees the
  // new state.
  if (c && c->kind == ControlKind::CheckBox) window_->SetItemChecked(pressed, !c->checked);
  window_->PostMessage(kMsgCommand, pressed, 0);
}

// Clears the hover when the pointer leaves the widget.
void QtWindowWidget::leaveEvent(QEvent*) {
  if (hoverId_) {
    hoverId_ = 0;
    unsetCursor();
    update();
  }
}

void QtWindowWidget::keyPressEvent(QKeyEvent* event) {
  if (!window_) return;
  // Alt+Space opens the system menu; Return and Enter both post kKeyReturn, Escape posts
  // kKeyEscape, and other keys get Qt's default handling.
  if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::AltModifier)) {
    ShowSystemMenu();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    window_->PostMessage(kMsgKeyDown, kKeyReturn, 0);
  else if (event->key() == Qt::Key_Escape)
    window_->PostMessage(kMsgKeyDown, kKeyEscape, 0);
  else
    QWidget::keyPressEvent(event);
}

void QtWindowWidget::ShowSystemMenu() {
  const Menu& menu = window_->SystemMenu();
  if (menu.items.empty()) return;
  QMenu popup(this);
  for (const MenuItem& item : menu.items) {
    if (item.separator) {
      popup.addSeparator();
      continue;
    }
    QAction* action =
        popup.addAction(QString::fromStdString(item.text).replace("&", "&&").replace("(&&", "(&"));
    action->setData(item.command);
    action->setEnabled(!item.grayed);
  }
  // Opens at the widget's top-left on screen; window_ is checked again because the widget may have
  // been detached while the menu ran.
  QAction* chosen = popup.exec(mapToGlobal(QPoint(0, 0)));
  if (chosen && window_) window_->PostMessage(kMsgSysCommand, chosen->data().toInt(), 0);
}

void QtWindowWidget::closeEvent(QCloseEvent* event) {
  // Closing is the window's decision (the main window hides to the tray).
  event->ignore();
  if (window_) window_->PostMessage(kMsgClose, 0, 0);
}

// Only a top-level widget reports moves, so a move made by the window manager reaches the model;
// syncing_ stops the move being echoed back.
void QtWindowWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (!window_ || syncing_ || parentWidget()) return;
  Rect b = window_->Bounds();
  QPoint p = pos();
  if (p.x() != b.x || p.y() != b.y) {
    syncing_ = true;
    window_->Move({p.x(), p.y(), b.width, b.height});
    syncing_ = false;
  }
}

// Minimised or restored from outside (the taskbar, the window manager): the
// model follows, so that it never takes a window on screen for minimised.
void QtWindowWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !window_ || syncing_ || parentWidget()) return;
  // Hidden windows are ignored, and the model is told only when its minimised state differs from
  // the widget's.
  if (!window_->IsVisible() || isMinimized() == window_->IsMinimised()) return;
  syncing_ = true;
  window_->Show(isMinimized() ? ShowCommand::Minimize : ShowCommand::Restore);
  syncing_ = false;
}

void QtWindowWidget::StartDrag() {
  // The press that asked for the drag may be over already.
  if (!window_ || !leftDown_) return;
  Rect b = window_->Bounds();
  // The offset between the press point and the window's top-left keeps that point under the
  // pointer: a window at (100,50) pressed at (130,60) gives (30,10), so the pointer at (300,200)
  // puts the window at (270,190).
  dragOffset_ = pressGlobal_ - QPoint(b.x, b.y);
  dragging_ = true;
}

}  // namespace platform::ui::qt
