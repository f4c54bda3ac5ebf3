// The least a Qt Widgets program does to show a window of the program's
// size: what the program's time to its window is measured against. With
// --text the window also shows one word, which makes Qt load its fonts: the
// least that any window showing text pays.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(938, 629);
  if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
    auto* label = new QLabel(QStringLiteral("URL"), &window);
    label->move(16, 11);
  }
  window.show();
  return QApplication::exec();
}
