#include "DialogDriver.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace {

constexpr char kAnsweredProperty[] = "tavrelTestAnswered";

// The sign-in dialog the program is waiting in, once it has the keyboard,
// unless this driver has answered it already.
QWidget* OpenDialog() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal->objectName() != QLatin1String("proxySignInDialog") ||
      QApplication::activeWindow() != modal ||
      modal->property(kAnsweredProperty).toBool())
    return nullptr;
  return modal;
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

DialogSeen Look(QWidget& dialog) {
  DialogSeen seen;
  seen.title = Utf8(dialog.windowTitle());
  if (auto* prompt = dialog.findChild<QLabel*>(QStringLiteral("proxySignInPrompt")))
    seen.prompt = Utf8(prompt->text());
  if (auto* user = dialog.findChild<QLineEdit*>(QStringLiteral("userNameEdit")))
    seen.userNameShown = Utf8(user->text());
  if (QWidget* focused = QApplication::focusWidget())
    seen.focused = Utf8(focused->objectName());
  if (QWidget* owner = dialog.parentWidget()) {
    seen.owner = Utf8(owner->window()->windowTitle());
    seen.blocksOwner = dialog.windowModality() != Qt::NonModal;
  }
  return seen;
}

// Key presses go where the keyboard focus is, as a user's do.
QWidget* Focused(QWidget& dialog) {
  QWidget* focused = QApplication::focusWidget();
  return focused ? focused : &dialog;
}

// One key press per character; those without a key of their own on a US
// keyboard come as text, as from an input method.
void Type(QWidget& dialog, const std::string& utf8) {
  for (const QChar character : QString::fromStdString(utf8)) {
    if (character.unicode() < 0x80)
      QTest::keyClick(Focused(dialog), static_cast<char>(character.unicode()));
    else
      QTest::sendKeyEvent(QTest::Click, Focused(dialog), Qt::Key_unknown,
                          QString(character), Qt::NoModifier);
  }
}

void Answer(QWidget& dialog, const DialogAnswer& answer) {
  switch (answer.action) {
    case DialogAnswer::Action::kSignIn:
      Type(dialog, answer.userName);
      QTest::keyClick(Focused(dialog), Qt::Key_Tab);
      Type(dialog, answer.password);
      QTest::keyClick(Focused(dialog), Qt::Key_Return);
      break;
    case DialogAnswer::Action::kCancel:
      QTest::keyClick(Focused(dialog), Qt::Key_Escape);
      break;
    case DialogAnswer::Action::kCloseWindow:
      dialog.close();
      break;
    case DialogAnswer::Action::kRetry:
      QTest::keyClick(Focused(dialog), Qt::Key_Return);
      break;
  }
}

}  // namespace

DialogDriver::DialogDriver(std::vector<DialogAnswer> answers)
    : answers_(answers.begin(), answers.end()) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(10);
}

void DialogDriver::Poll() {
  QWidget* dialog = OpenDialog();
  if (!dialog) return;
  dialog->setProperty(kAnsweredProperty, true);
  seen_.push_back(Look(*dialog));
  if (answers_.empty()) {
    Answer(*dialog, {DialogAnswer::Action::kCancel, {}, {}});
    return;
  }
  const DialogAnswer answer = answers_.front();
  answers_.pop_front();
  Answer(*dialog, answer);
}
