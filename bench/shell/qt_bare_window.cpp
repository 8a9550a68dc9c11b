// The anchor of the start-up benchmark: a Qt program that shows one empty
// window of the assistant's size, paints it once and ends.
#include <QApplication>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  window.resize(765, 483);
  window.show();
  window.repaint();
  QCoreApplication::processEvents();
  std::_Exit(0);
}
