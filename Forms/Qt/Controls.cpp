// The controls of a form as Qt widgets, placed at their stored positions in
// logical pixels; Qt scales them for each screen itself.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "AfterFirstFrame.h"
#include "NativeWidget.h"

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
class QtTextControl : public NativeWidget {
 public:
  explicit QtTextControl(TextWidget* widget) : NativeWidget(widget), widget_(*widget) {}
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
    widget_.setBuddy(static_cast<NativeWidget&>(target).Widget());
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

// A memo's box. Its text area stops one pixel short of the right and bottom
// borders: at a fractional scale (150 %) Qt rounds the text area's edge
// outwards onto the border and paints over it. The pixel left over is
// painted in the box's colour.
class MemoEdit : public QPlainTextEdit {
 public:
  explicit MemoEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setViewportMargins(0, 0, 1, 1);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
  }
};

// The first text put into a memo is laid out and drawn with caches still
// cold: the font's shaping, the glyphs' images. The program's log puts its
// first lines in when the user clicks, so those caches are filled after the
// first frame instead, with sample text drawn in each memo's font into an
// image that nobody sees; the memo, its text and its undo history are left
// alone.
std::vector<QPointer<QPlainTextEdit>>& MemosToWarm() {
  static std::vector<QPointer<QPlainTextEdit>> memos;
  return memos;
}

// The characters of the log's lines: printable ASCII.
QString SampleText() {
  QString text;
  for (char16_t character = u' '; character <= u'~'; ++character) text += QChar(character);
  return text;
}

// An opaque image at the widget's scale, as its window is painted: the
// glyphs' images are kept per scale.
QImage ImageLike(const QWidget& widget, QSizeF size) {
  const qreal scale = widget.devicePixelRatioF();
  QImage image(std::ceil(size.width() * scale), std::ceil(size.height() * scale),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  image.fill(widget.palette().color(QPalette::Base));
  return image;
}

void DrawSampleText(const QPlainTextEdit& memo) {
  QTextLayout layout(SampleText(), memo.document()->defaultFont());
  layout.setTextOption(memo.document()->defaultTextOption());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(std::numeric_limits<short>::max());
  layout.endLayout();
  QImage image = ImageLike(memo, {line.naturalTextWidth() + 1, line.height() + 1});
  QPainter painter(&image);
  painter.setPen(memo.palette().color(QPalette::Text));
  layout.draw(&painter, {0, 0});
}

void WarmMemos() {
  for (const QPointer<QPlainTextEdit>& memo : std::exchange(MemosToWarm(), {}))
    if (memo) DrawSampleText(*memo);
}

void WarmAfterFirstFrame(QPlainTextEdit& memo) {
  if (MemosToWarm().empty()) RunAfterFirstFrame(&WarmMemos);
  MemosToWarm().emplace_back(&memo);
}

class QtMemo : public NativeWidget {
 public:
  explicit QtMemo(QPlainTextEdit* edit) : NativeWidget(edit), edit_(*edit), lines_(*edit) {}
  String Text() const override { return FromQString(edit_.toPlainText()); }
  void SetText(const String& text) override { edit_.setPlainText(ToQString(text)); }
  TStrings* Lines() override { return &lines_; }

 private:
  QPlainTextEdit& edit_;
  QtMemoLines lines_;
};

}  // namespace

void OrderTabs(const std::vector<NativeControl*>& controls) {
  for (std::size_t i = 0; i + 1 < controls.size(); ++i)
    QWidget::setTabOrder(static_cast<NativeWidget*>(controls[i])->Widget(),
                         static_cast<NativeWidget*>(controls[i + 1])->Widget());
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
  QPlainTextEdit* edit = NewChild<MemoEdit>(*this);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next control, as in every other box of the window.
  edit->setTabChangesFocus(true);
  WarmAfterFirstFrame(*edit);
  SetNative(std::make_unique<QtMemo>(edit));
}
