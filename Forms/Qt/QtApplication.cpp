// The application as a QApplication: its message loop, its error box, and
// the layouts stored in the program as Qt resources.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "QtNative.h"

namespace {

// The program reads no command line; Qt keeps these for its lifetime.
int argumentCount = 1;
char programName[] = "tavrel";
char* arguments[] = {programName, nullptr};

// Lives until the process ends, and is left to it: Qt tears its own data
// down at exit, in an order that a QApplication or a window destroyed then
// would outlive. The windows therefore go when Run ends.
QApplication* qtApplication = nullptr;

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

bool DisplayAvailable() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

String MessageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
  return Utf8ToString(error.what());
}

}  // namespace

namespace {

// Every size of the program's icon that it carries, so that the title bar and
// the task switcher each get a sharp one.
QIcon ProgramIcon() {
  QIcon icon;
  const QDir sizes(QStringLiteral(":/icons/hicolor"));
  for (const QString& size : sizes.entryList(QDir::Dirs))
    icon.addFile(sizes.filePath(size + QStringLiteral("/apps/tavrel.png")));
  return icon;
}

}  // namespace

void TApplication::Initialize() {
  if (!DisplayAvailable()) {
    std::fputs("Tavrel needs a graphical display: run it from a desktop session, or start "
               "a virtual one with `Xvfb :99 &` and set DISPLAY=:99.\n",
               stderr);
    std::exit(EXIT_FAILURE);
  }
  if (qtApplication) return;
  qtApplication = new QApplication(argumentCount, arguments);
  QGuiApplication::setDesktopFileName(QStringLiteral("tavrel"));
  // The main form's closing ends the program, as the forms layer promises;
  // the last window's does not.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(ProgramIcon());
}

// Once the loop ends the forms are destroyed, while Qt is still whole.
void TApplication::Run() {
  if (!qtApplication || !mainForm_) return;
  mainForm_->Show();
  QApplication::exec();
  mainForm_ = nullptr;
  DestroyComponents();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::HandleException(const std::exception& error) {
  QString text = ToQString(MessageOf(error));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!qtApplication) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  QWidget* owner = QApplication::activeWindow();
  if (!owner && mainForm_) owner = WidgetOf(*mainForm_);
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                  QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::string LoadResourceText(const String& name) {
  QFile resource(QStringLiteral(":/layouts/") + ToQString(name));
  if (!resource.open(QIODevice::ReadOnly))
    throw ELayoutError(u"Resource " + name + u" not found", 0);
  return resource.readAll().toStdString();
}
