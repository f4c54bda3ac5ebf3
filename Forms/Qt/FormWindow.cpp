#include "FormWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <cstdlib>

#include "QtForms.h"

namespace {

// The form's top-level widget. Closing the main form ends the program's
// message loop.
class TopLevelWidget : public QWidget {
 public:
  explicit TopLevelWidget(const TForm& form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (Application->MainForm() == &form_) QCoreApplication::quit();
  }

 private:
  const TForm& form_;
};

// Qt presents a plain top-level widget to screen readers as a client area
// (AT-SPI's filler); a form's window is a window, a frame to them, as the
// other programs' windows are.
QAccessibleInterface* AccessibleFormWindow(const QString&, QObject* object) {
  auto* window = dynamic_cast<TopLevelWidget*>(object);
  return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

// Before the first window, which a screen reader may meet as soon as it
// exists.
QWidget* NewTopLevelWidget(const TForm& form) {
  [[maybe_unused]] static const bool framesInstalled = [] {
    QAccessible::installFactory(&AccessibleFormWindow);
    return true;
  }();
  return new TopLevelWidget(form);
}

// A colour: 0x00BBGGRR, or a system colour taken from the palette.
QColor QtColor(TColor color) {
  if ((color & clSystemColor) != clSystemColor)
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  const QPalette palette = QApplication::palette();
  switch (color) {
    case clBtnFace: return palette.color(QPalette::Button);
    case clWindow: return palette.color(QPalette::Base);
    case clWindowText: return palette.color(QPalette::WindowText);
    default: return palette.color(QPalette::Window);
  }
}

QPalette FormPalette(TColor color, TColor textColor) {
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Window, QtColor(color));
  if (textColor != clWindowText)
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(role, QtColor(textColor));
  return palette;
}

// Asked for by family: where the family is missing, fontconfig picks the
// nearest one. A negative height is the character height in pixels.
QFont QtFont(const TFont& font) {
  QFont qtFont(ToQString(font.Name));
  if (font.Height != 0) qtFont.setPixelSize(std::abs(font.Height));
  qtFont.setBold(font.Bold);
  qtFont.setItalic(font.Italic);
  qtFont.setUnderline(font.Underline);
  qtFont.setStrikeOut(font.StrikeOut);
  return qtFont;
}

QWidget* CreatedWindow(const TForm& form) {
  QWidget* widget = WidgetOf(form);
  if (!widget) throw Exception(u"The window of " + form.Name() + u" has not been created");
  return widget;
}

}  // namespace

// No layouts: the controls stay where the stored layout puts them when the
// window is resized.
FormWindow::FormWindow(const TForm& form) : NativeWidget(NewTopLevelWidget(form)) {
  QWidget& window = *Widget();
  window.setObjectName(ToQString(form.Name()));
  window.setWindowTitle(ToQString(form.Caption()));
  window.resize(form.ClientWidth(), form.ClientHeight());
  window.setPalette(FormPalette(form.Color(), form.Font().Color));
  window.setAutoFillBackground(true);
  window.setFont(QtFont(form.Font()));
}

String FormWindow::Text() const { return FromQString(Widget()->windowTitle()); }

void FormWindow::SetText(const String& text) { Widget()->setWindowTitle(ToQString(text)); }

void FormWindow::SetBounds(int, int, int width, int height) { Widget()->resize(width, height); }

void TForm::CreateNative() {
  SetNative(std::make_unique<FormWindow>(*this));
  CreateChildren();
}

HWND TForm::Handle() const { return HandleFromWidget(WidgetOf(*this)); }

void TForm::Show() {
  QWidget* window = CreatedWindow(*this);
  window->show();
  window->raise();
  window->activateWindow();
}

void TForm::Close() {
  if (QWidget* window = WidgetOf(*this)) window->close();
}

bool TForm::Visible() const {
  const QWidget* window = WidgetOf(*this);
  return window && window->isVisible();
}
