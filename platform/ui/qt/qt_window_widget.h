// The widget that shows one model window: paints its background and its
// controls (the skinned controls are drawn here from the model's images),
// turns clicks on buttons into command messages, free clicks into the
// window's left-button message, keys into key messages, and hosts real line
// edits for the edit controls, real drop-down lists for the combo boxes and real
// trees for the tree controls and real tables for the list views.
#pragma once

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>
#include <map>
#include <string>

#include "platform/ui/window.h"

namespace platform::ui::qt {

class QtWindowWidget : public QWidget {
 public:
  QtWindowWidget(Window* window, QWidget* parent);

  Window* Model() const { return window_; }
  // The model window is going away: stop looking at it.
  void Detach();
  // Takes over the model's window-level state (title, place, flags).
  void SyncWindow();
  // Takes over one control's state (edits, repaint of its rectangle).
  void SyncControl(int id);
  void StartDrag();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void PaintControl(QPainter& painter, const Control& control);
  void PaintPictureFile(QPainter& painter, const Control& control);
  int HitButton(QPoint point) const;
  void SyncEdit(const Control& control);
  void SyncAnimation(const Control& control);
  void SyncCombo(const Control& control);
  // The picture of a PNG file, read once per file name; null when the file
  // is no image.
  const QImage* PictureOf(const std::string& path);
  void SyncTree(const Control& control);
  void SyncList(const Control& control);
  void ShowSystemMenu();

  Window* window_;
  std::map<int, QLineEdit*> edits_;
  std::map<int, QLabel*> animations_;
  std::map<int, QComboBox*> combos_;
  std::map<std::string, QImage> pictures_;
  std::map<int, QTreeWidget*> trees_;
  std::map<int, QTableWidget*> lists_;
  int hoverId_ = 0;
  int pressedId_ = 0;
  bool leftDown_ = false;
  QPoint pressGlobal_;
  bool dragging_ = false;
  QPoint dragOffset_;
  bool syncing_ = false;
};

}  // namespace platform::ui::qt
