// The program's window, built from its stored layout (Main.dfm). What its
// Start button does is the fetch tests' business.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "FormsTesting.h"
#include "Main.h"

namespace {

struct StoredControl {
  const TControl* control;
  const char* name;
  QRect bounds;
  int tabOrder;  // -1: takes no focus
};

TEST(Form9Layout, BuildsTheWindowOfTheStoredLayout) {
  Application->CreateForm(Form9);
  QWidget* window = WindowOf(*Form9);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Form9");
  EXPECT_EQ(window->size(), QSize(938, 629));
  EXPECT_EQ(window->palette().color(QPalette::Window),
            QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(window->font().family(), "Segoe UI");
  EXPECT_EQ(QFontInfo(window->font()).pixelSize(), 12);
  EXPECT_FALSE(window->font().bold());
  EXPECT_EQ(Form9->TextHeight(), 15);

  const StoredControl stored[] = {
      {Form9->Label1, "Label1", QRect(16, 11, 21, 15), -1},
      {Form9->URLEdit, "URLEdit", QRect(16, 32, 697, 23), 0},
      {Form9->Button1, "Button1", QRect(736, 32, 75, 25), 1},
      {Form9->Log, "Log", QRect(16, 72, 914, 549), 2},
  };
  for (const StoredControl& expected : stored) {
    SCOPED_TRACE(expected.name);
    ASSERT_NE(expected.control, nullptr);
    const TControl& control = *expected.control;
    EXPECT_EQ(QRect(control.Left(), control.Top(), control.Width(), control.Height()),
              expected.bounds);
    auto* widget = Child<QWidget>(*Form9, expected.name);
    ASSERT_NE(widget, nullptr);
    if (expected.tabOrder < 0) continue;
    EXPECT_EQ(widget->geometry(), expected.bounds);
    EXPECT_EQ(dynamic_cast<const TWinControl&>(control).TabOrder(), expected.tabOrder);
  }
  EXPECT_EQ(Form9->Controls().size(), 4u);

  // The label may grow where the stand-in font is wider, never move.
  auto* label = Child<QLabel>(*Form9, "Label1");
  EXPECT_EQ(label->text(), "URL");
  EXPECT_EQ(label->pos(), QPoint(16, 11));
  EXPECT_EQ(label->height(), 15);
  EXPECT_GE(label->width(), std::max(21, label->sizeHint().width()));
  auto* urlEdit = Child<QLineEdit>(*Form9, "URLEdit");
  EXPECT_EQ(label->buddy(), urlEdit);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(urlEdit)->text(QAccessible::Name), "URL");
  EXPECT_TRUE(urlEdit->text().startsWith("http://"));
  EXPECT_EQ(Child<QPushButton>(*Form9, "Button1")->text(), "Start");
  EXPECT_TRUE(Form9->Button1->OnClick);
  EXPECT_NE(Child<QPlainTextEdit>(*Form9, "Log"), nullptr);

  ShowActive(*Form9);
  EXPECT_EQ(FocusVisits(4), (std::vector<QString>{"URLEdit", "Button1", "Log", "URLEdit"}));
  Form9->Close();
}

// The main window shown on a screen at 150 %; these run as the test
// Form9Scaled, which sets that scale.
class Form9Scaled : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != "1.5")
      GTEST_SKIP() << "runs as the test Form9Scaled, with QT_SCALE_FACTOR=1.5";
    Application->CreateForm(Form9);
    window_ = WindowOf(*Form9);
    Form9->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    if (window_) Form9->Close();
  }

  QWidget* window_ = nullptr;
};

// Positions and sizes are logical pixels; Qt gives them the screen's scale.
TEST_F(Form9Scaled, ClientAreaScalesWithTheScreen) {
  EXPECT_EQ(window_->size(), QSize(938, 629));
  const QSize devicePixels = window_->grab().size();
  EXPECT_NEAR(devicePixels.width(), 1407, 1);
  EXPECT_NEAR(devicePixels.height(), 944, 1);
}

// A control's edges fall between device pixels here; the log's box still
// shows its border on every side: on the way from its white inside to the
// window's colour there is a pixel of neither.
TEST_F(Form9Scaled, LogShowsEveryBorder) {
  const QImage shot = window_->grab().toImage();
  const auto* log = window_->findChild<QPlainTextEdit*>("Log");
  ASSERT_NE(log, nullptr);
  const QPoint middle = log->geometry().center() * 1.5;
  const QRgb inside = shot.pixel(middle);
  const QRgb outside = shot.pixel(2, shot.height() - 2);
  const struct { const char* side; QPoint step; } sides[] = {
      {"left", {-1, 0}}, {"right", {1, 0}}, {"top", {0, -1}}, {"bottom", {0, 1}}};
  for (const auto& [side, step] : sides) {
    bool border = false;
    for (QPoint at = middle; shot.valid(at) && shot.pixel(at) != outside; at += step)
      border = border || shot.pixel(at) != inside;
    EXPECT_TRUE(border) << "no border on the " << side << " of the log";
  }
}

}  // namespace
