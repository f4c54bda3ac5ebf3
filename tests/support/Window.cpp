#include "Window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

namespace {

void ActivateTopLevelWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
      throw std::runtime_error("the window did not become active");
  }
}

void SendKey(QWidget* target, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

// The native widget of control, which this gives the focus.
QWidget* Focus(TWinControl& control) {
  control.SetFocus();
  Application->ProcessMessages();
  QWidget* focused = QApplication::focusWidget();
  if (!focused) throw std::runtime_error("the control did not take the focus");
  return focused;
}

}  // namespace

TForm9& TheWindow() {
  static TForm9* const window = [] {
    Application->Initialize();
    Application->CreateForm(Form9);
    Form9->Show();
    Application->ProcessMessages();
    ActivateTopLevelWindows();
    return Form9;
  }();
  return *window;
}

void CloseTheWindow() {
  TForm* window = Application->MainForm();
  if (!window) return;
  QTimer::singleShot(0, [window] { window->Close(); });
  Application->Run();
}

void ClickStart() {
  QTest::mouseClick(Focus(*TheWindow().Button1), Qt::LeftButton);
  Application->ProcessMessages();
}

void Start(const String& url) {
  TheWindow().URLEdit->SetText(url);
  ClickStart();
}

std::vector<std::string> LogLines() {
  const TStrings& lines = *TheWindow().Log->Lines;
  std::vector<std::string> out;
  for (int i = 0; i < lines.Count(); ++i)
    out.push_back(StringToUtf8(lines.Strings(i)));
  return out;
}

void TypeInto(TWinControl& control, const String& text) {
  QWidget* target = Focus(control);
  const QString typed = QString::fromUtf16(text.data(), text.size());
  for (qsizetype i = 0; i < typed.size(); ++i) {
    if (typed[i] == u'\n') {
      SendKey(target, Qt::Key_Return, QStringLiteral("\r"));
      continue;
    }
    // A character outside the first plane is one key press of two units.
    const qsizetype units = typed[i].isHighSurrogate() ? 2 : 1;
    SendKey(target, Qt::Key_unknown, typed.mid(i, units));
    i += units - 1;
  }
  Application->ProcessMessages();
}
