// The application as a QApplication: its message loop, its error box, and
// the layouts stored in the program as Qt resources.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AfterFirstFrame.h"
#include "Display.h"
#include "NativeWidget.h"

namespace {

// The program reads no command line; Qt keeps these for its lifetime.
int argumentCount = 1;
char programName[] = "tavrel";
char* arguments[] = {programName, nullptr};

// Lives until the process ends, and is left to it: Qt tears its own data
// down at exit, in an order that a QApplication or a window destroyed then
// would outlive. The windows therefore go when Run ends.
QApplication* qtApplication = nullptr;

// Every size of the program's icon that it carries, so that the title bar and
// the task switcher each get a sharp one.
QIcon ProgramIcon() {
  QIcon icon;
  const QDir sizes(QStringLiteral(":/icons/hicolor"));
  for (const QString& size : sizes.entryList(QDir::Dirs))
    icon.addFile(sizes.filePath(size + QStringLiteral("/apps/tavrel.png")));
  return icon;
}

// Every window, open or still to come, gets the icon; set once.
void SetProgramIcon() {
  if (QGuiApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
}

using Work = void (*)();

// The work waiting for the first frame, and whether that frame is out.
std::vector<Work>& WorkAfterFirstFrame() {
  static std::vector<Work> queued;
  return queued;
}
bool firstFrameOut = false;

void RunQueuedWork() {
  firstFrameOut = true;
  // Work may queue more work, which then runs on a later turn.
  const std::vector<Work> due = std::move(WorkAfterFirstFrame());
  WorkAfterFirstFrame().clear();
  for (Work work : due) work();
}

// Decoding the icon in all its sizes takes longer than drawing the window, so
// it waits until the main window's first frame is out, with the other work
// that can: the window's expose paints it, and the work follows on the next
// turn of the loop. Owned by the window, gone with it when it is never
// exposed.
class AfterFirstFrame : public QObject {
 public:
  explicit AfterFirstFrame(QWindow& window) : QObject(&window) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      QTimer::singleShot(0, qApp, &RunQueuedWork);
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }
};

}  // namespace

void TApplication::Initialize() {
  if (const char* missing = MissingDisplay()) {
    std::fprintf(stderr, "%s\n", missing);
    std::exit(EXIT_FAILURE);
  }
  if (qtApplication) return;
  qtApplication = new QApplication(argumentCount, arguments);
  QGuiApplication::setDesktopFileName(QStringLiteral("tavrel"));
  // The main form's closing ends the program, as the forms layer promises;
  // the last window's does not.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

// Once the loop ends the forms are destroyed, while Qt is still whole.
void TApplication::Run() {
  if (!qtApplication || !mainForm_) return;
  mainForm_->Show();
  const QWidget* widget = WidgetOf(*mainForm_);
  WorkAfterFirstFrame().insert(WorkAfterFirstFrame().begin(), &SetProgramIcon);
  QWindow* window = widget ? widget->windowHandle() : nullptr;
  if (window && !window->isExposed())
    new AfterFirstFrame(*window);
  else
    QTimer::singleShot(0, qApp, &RunQueuedWork);
  QApplication::exec();
  mainForm_ = nullptr;
  DestroyComponents();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::HandleException(const std::exception& error) {
  QString text = ToQString(MessageOf(error));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!qtApplication) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  // An error before the main window is out still shows the program's icon.
  SetProgramIcon();
  QWidget* owner = QApplication::activeWindow();
  if (!owner && mainForm_) owner = WidgetOf(*mainForm_);
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                  QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void RunAfterFirstFrame(void (*work)()) {
  if (firstFrameOut && qtApplication)
    QTimer::singleShot(0, qApp, work);
  else
    WorkAfterFirstFrame().push_back(work);
}

std::string LoadResourceText(const String& name) {
  QFile resource(QStringLiteral(":/layouts/") + ToQString(name));
  if (!resource.open(QIODevice::ReadOnly))
    throw ELayoutError(u"Resource " + name + u" not found", 0);
  return resource.readAll().toStdString();
}
