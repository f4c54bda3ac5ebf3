// Linked into a Qt program, prints the CLOCK_MONOTONIC time at which its
// first window has been exposed and painted, as "Shown: NANOSECONDS", and
// ends the process there. The same hook in every program measured, so the
// time from its start to that line compares them fairly.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

class FirstFrameReporter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && !seen_) {
      const auto* window = qobject_cast<QWindow*>(watched);
      if (window && window->isExposed()) {
        seen_ = true;
        // Queued behind the expose's own handling, which paints the window
        // and hands the frame to the display server.
        QTimer::singleShot(0, [] { Report(); });
      }
    }
    return false;
  }

 private:
  static void Report() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("Shown: %lld\n",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    // What comes after the first frame is not measured: leave at once, the
    // same way for every program.
    _exit(0);
  }

  bool seen_ = false;
};

void InstallReporter() {
  QCoreApplication::instance()->installEventFilter(new FirstFrameReporter);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallReporter)
