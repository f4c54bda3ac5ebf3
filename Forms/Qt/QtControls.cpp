// The controls and the window as Qt widgets, placed at their stored
// positions in logical pixels; Qt scales them for each screen itself.
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdlib>
#include <limits>

#include "QtHandle.h"
#include "QtNative.h"

namespace {

// The parent's widget, which the control's widget goes into.
QWidget* ParentWidget(const TControl& control) {
  return control.Parent() ? WidgetOf(*control.Parent()) : nullptr;
}

// Places a new child widget as the control says.
template <class Widget>
Widget* NewChild(const TControl& control) {
  auto* widget = new Widget(ParentWidget(control));
  widget->setObjectName(ToQString(control.Name()));
  widget->setGeometry(control.Left(), control.Top(), control.Width(), control.Height());
  return widget;
}

// A widget whose text() is the control's caption or text.
template <class TextWidget>
class QtTextControl : public QtNative {
 public:
  explicit QtTextControl(TextWidget* widget) : QtNative(widget), widget_(*widget) {}
  String Text() const override { return FromQString(widget_.text()); }
  void SetText(const String& text) override { widget_.setText(ToQString(text)); }

 protected:
  TextWidget& widget_;
};

using QtEdit = QtTextControl<QLineEdit>;
using QtButton = QtTextControl<QPushButton>;

// A label grows to show all of its text: the font standing in for the
// layout's may be wider than the one it was laid out with.
class QtLabel : public QtTextControl<QLabel> {
 public:
  explicit QtLabel(QLabel* label) : QtTextControl(label) { FitText(); }
  void SetText(const String& text) override {
    QtTextControl::SetText(text);
    FitText();
  }
  void SetBounds(int left, int top, int width, int height) override {
    QtTextControl::SetBounds(left, top, width, height);
    FitText();
  }
  void Names(NativeControl& target) override {
    widget_.setBuddy(static_cast<QtNative&>(target).Widget());
  }

 private:
  void FitText() {
    const int needed = widget_.sizeHint().width();
    if (widget_.width() < needed) widget_.resize(needed, widget_.height());
  }
};

// A memo's lines are the blocks of its document. An empty document holds no
// line, or one empty line once an empty text has been added.
class QtMemoLines : public TStrings {
 public:
  explicit QtMemoLines(QPlainTextEdit& edit) : edit_(edit) {}

  int Count() const override {
    if (Document().isEmpty()) return holdsEmptyLine_ ? 1 : 0;
    return Document().blockCount();
  }
  String Strings(int index) const override {
    return FromQString(Document().findBlockByNumber(index).text());
  }
  void Clear() override {
    edit_.clear();
    holdsEmptyLine_ = false;
  }
  // Appends at the end: the text already there is left alone.
  void Add(const String& text) override {
    QString line = ToQString(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!Document().isEmpty()) return edit_.appendPlainText(line);
    if (holdsEmptyLine_) line.prepend(u'\n');
    holdsEmptyLine_ = line.isEmpty();
    if (!line.isEmpty()) edit_.appendPlainText(line);
  }

 private:
  const QTextDocument& Document() const { return *edit_.document(); }

  QPlainTextEdit& edit_;
  bool holdsEmptyLine_ = false;
};

class QtMemo : public QtNative {
 public:
  explicit QtMemo(QPlainTextEdit* edit) : QtNative(edit), edit_(*edit), lines_(*edit) {}
  String Text() const override { return FromQString(edit_.toPlainText()); }
  void SetText(const String& text) override { edit_.setPlainText(ToQString(text)); }
  TStrings* Lines() override { return &lines_; }

 private:
  QPlainTextEdit& edit_;
  QtMemoLines lines_;
};

// A form's window. Closing the main form ends the program's message loop.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(const TForm& form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (Application->MainForm() == &form_) QCoreApplication::quit();
  }

 private:
  const TForm& form_;
};

class QtForm : public QtNative {
 public:
  explicit QtForm(FormWindow* window) : QtNative(window), window_(*window) {}
  String Text() const override { return FromQString(window_.windowTitle()); }
  void SetText(const String& text) override { window_.setWindowTitle(ToQString(text)); }
  // The window manager places the window, as Windows does by default: the
  // stored position only records where it was designed. The size is the
  // client area's.
  void SetBounds(int, int, int width, int height) override {
    window_.resize(width, height);
  }

 private:
  FormWindow& window_;
};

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

QWidget* FormWidget(const TForm& form) {
  QWidget* widget = WidgetOf(form);
  if (!widget) throw Exception(u"The window of " + form.Name() + u" has not been created");
  return widget;
}

}  // namespace

void OrderTabs(const std::vector<NativeControl*>& controls) {
  for (std::size_t i = 0; i + 1 < controls.size(); ++i)
    QWidget::setTabOrder(static_cast<QtNative*>(controls[i])->Widget(),
                         static_cast<QtNative*>(controls[i + 1])->Widget());
}

void TLabel::CreateNative() {
  QLabel* label = NewChild<QLabel>(*this);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(ToQString(caption_));
  SetNative(std::make_unique<QtLabel>(label));
}

void TEdit::CreateNative() {
  QLineEdit* edit = NewChild<QLineEdit>(*this);
  // As long as the text a program or a user puts in: Qt's default would cut
  // it at 32767 characters without a word.
  edit->setMaxLength(std::numeric_limits<int>::max());
  edit->setText(ToQString(text_));
  SetNative(std::make_unique<QtEdit>(edit));
}

void TButton::CreateNative() {
  QPushButton* button = NewChild<QPushButton>(*this);
  button->setText(ToQString(caption_));
  QObject::connect(button, &QPushButton::clicked, button, [this] { Click(); });
  SetNative(std::make_unique<QtButton>(button));
}

void TMemo::CreateNative() {
  QPlainTextEdit* edit = NewChild<QPlainTextEdit>(*this);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next control, as in every other box of the window.
  edit->setTabChangesFocus(true);
  SetNative(std::make_unique<QtMemo>(edit));
}

// No layouts: the controls stay where the stored layout puts them when the
// window is resized.
void TForm::CreateNative() {
  auto* window = new FormWindow(*this);
  SetNative(std::make_unique<QtForm>(window));
  window->setObjectName(ToQString(Name()));
  window->setWindowTitle(ToQString(caption_));
  window->resize(ClientWidth(), ClientHeight());
  window->setPalette(FormPalette(color_, font_.Color));
  window->setAutoFillBackground(true);
  window->setFont(QtFont(font_));
  CreateChildren();
}

HWND TForm::Handle() const { return HandleFromWidget(WidgetOf(*this)); }

void TForm::Show() {
  QWidget* window = FormWidget(*this);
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
