// The least a Qt Widgets program does to show a window of the program's
// size: what the program's time to its window is measured against.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(938, 629);
  window.show();
  return QApplication::exec();
}
