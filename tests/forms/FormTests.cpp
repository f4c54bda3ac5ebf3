// A small form of the tests' own, built from its stored layout
// (SampleForm.dfm) and from broken variants of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "AfterFirstFrame.h"
#include "Forms.h"
#include "FormsTesting.h"
#include "FormLayout.h"

namespace {

class TSampleForm : public TForm {
 public:
  using TForm::TForm;
  TLabel* NameLabel = nullptr;
  TEdit* NameEdit = nullptr;
  TButton* GoButton = nullptr;
  TButton* FailButton = nullptr;
  TMemo* Notes = nullptr;
  int goClicks = 0;
  std::function<void()> fail = [] { throw Exception(u"Sample failure\r\nsecond line"); };

  String ClassName() const override { return u"TSampleForm"; }

 protected:
  void DeclarePublished(TPublisher& publisher) override {
    publisher.Field(u"NameLabel", NameLabel);
    publisher.Field(u"NameEdit", NameEdit);
    publisher.Field(u"GoButton", GoButton);
    publisher.Field(u"FailButton", FailButton);
    publisher.Field(u"Notes", Notes);
    publisher.Method(u"GoClick", [this](TObject*) { ++goClicks; });
    publisher.Method(u"FailClick", [this](TObject*) { fail(); });
  }
};

// A form whose class has no stored layout.
class TUnstoredForm : public TSampleForm {
 public:
  using TSampleForm::TSampleForm;
  String ClassName() const override { return u"TUnstoredForm"; }
};

TSampleForm* CreateSampleForm() {
  TSampleForm* form = nullptr;
  Application->CreateForm(form);
  return form;
}

TEST(SampleForm, BuildsEveryStoredPropertyIntoTheWindow) {
  TSampleForm* form = CreateSampleForm();
  QWidget* window = WindowOf(*form);
  ASSERT_NE(window, nullptr);

  EXPECT_EQ(form->Name(), u"SampleForm");
  EXPECT_EQ(window->windowTitle(), QString::fromUtf16(u"Sample \u2013 it's"));
  // The stored position is kept, but the window manager places the window.
  EXPECT_EQ(QPoint(form->Left(), form->Top()), QPoint(40, 30));
  EXPECT_FALSE(window->testAttribute(Qt::WA_Moved));
  EXPECT_EQ(window->size(), QSize(320, 200));
  EXPECT_EQ(form->TextHeight(), 19);
  EXPECT_EQ(window->palette().color(QPalette::Window),
            QApplication::palette().color(QPalette::Base));
  const QFont font = window->font();
  EXPECT_EQ(font.family(), "DejaVu Serif");
  EXPECT_EQ(font.pixelSize(), 15);
  EXPECT_TRUE(font.bold());
  EXPECT_FALSE(font.italic());

  auto* label = Child<QLabel>(*form, "NameLabel");
  auto* edit = Child<QLineEdit>(*form, "NameEdit");
  auto* go = Child<QPushButton>(*form, "GoButton");
  auto* notes = Child<QPlainTextEdit>(*form, "Notes");
  ASSERT_TRUE(label && edit && go && notes);
  EXPECT_EQ(label->geometry(), QRect(8, 8, 60, 19));
  EXPECT_EQ(label->text(), "Name");
  EXPECT_EQ(label->buddy(), edit);
  EXPECT_EQ(edit->geometry(), QRect(56, 8, 150, 23));
  EXPECT_EQ(edit->text(), "first");
  EXPECT_EQ(go->geometry(), QRect(216, 8, 75, 25));
  EXPECT_EQ(go->text(), "Go");
  EXPECT_EQ(notes->geometry(), QRect(8, 72, 300, 120));
  EXPECT_EQ(notes->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_FALSE(notes->isReadOnly());
  EXPECT_EQ(edit->font().pixelSize(), 15);

  // The published fields are the controls the window shows.
  EXPECT_EQ(WidgetFromHandle(form->Handle())->findChild<QLineEdit*>(), edit);
  EXPECT_EQ(form->NameEdit->Text(), u"first");
  EXPECT_EQ(form->NameLabel->Caption(), u"Name");
  EXPECT_EQ(form->FailButton->Caption(), u"Fail");
  EXPECT_EQ(form->Notes->Parent(), form);
  EXPECT_EQ(form->Controls().size(), 5u);

  // Nothing is anchored: a larger window leaves every control where it was.
  window->resize(640, 480);
  Application->ProcessMessages();
  EXPECT_EQ(notes->geometry(), QRect(8, 72, 300, 120));
  EXPECT_EQ(go->geometry(), QRect(216, 8, 75, 25));
}

TEST(SampleForm, TabFollowsTheStoredTabOrderFromTheFirstControl) {
  TSampleForm* form = CreateSampleForm();
  ShowActive(*form);
  EXPECT_EQ(FocusVisits(5), (std::vector<QString>{"Notes", "GoButton", "NameEdit",
                                                   "FailButton", "Notes"}));
  EXPECT_TRUE(form->Notes->Focused());
  form->NameEdit->SetFocus();
  EXPECT_TRUE(form->NameEdit->Focused());
  form->Close();
}

// The same lines, whether the memo shows them yet or not.
void CheckMemoLines(TStrings& lines) {
  lines.Clear();
  EXPECT_EQ(lines.Count(), 0);
  lines.Add(u"");
  EXPECT_EQ(lines.Count(), 1);
  lines.Add(u"one");
  lines.Add(u"two\r\nthree");
  lines.Add(u"four\nfive");
  lines.Add(u"");
  lines.Add(u"six");
  EXPECT_EQ(lines.Text(), u"\r\none\r\ntwo\r\nthree\r\nfour\r\nfive\r\n\r\nsix\r\n");
  EXPECT_EQ(lines.Strings(6), u"");
  EXPECT_THROW(lines.Strings(8), Exception);
  EXPECT_THROW(lines.Strings(-1), Exception);
  lines.Clear();
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(lines.Text(), u"");
  lines.Add(u"again");
  EXPECT_EQ(lines.Text(), u"again\r\n");
}

TEST(SampleForm, MemoLinesSplitAtLineBreaksAndClear) {
  TSampleForm* form = CreateSampleForm();
  auto* notes = Child<QPlainTextEdit>(*form, "Notes");
  ASSERT_NE(notes, nullptr);
  {
    SCOPED_TRACE("shown in the window");
    CheckMemoLines(*form->Notes->Lines);
  }
  form->Notes->Lines->Add(u"x\r\ny");
  EXPECT_EQ(notes->toPlainText(), "again\nx\ny");
  {
    SCOPED_TRACE("before the memo has a window");
    TMemo unshown(nullptr);
    CheckMemoLines(*unshown.Lines);
  }
}

TEST(SampleForm, ALongLogKeepsEveryLine) {
  TSampleForm* form = CreateSampleForm();
  TStrings& lines = *form->Notes->Lines;
  constexpr int kLines = 5000;
  for (int i = 0; i < kLines; ++i) lines.Add(u"InternetReadFile " + IntToStr(i));
  EXPECT_EQ(lines.Count(), kLines);
  EXPECT_EQ(lines.Strings(kLines - 1), u"InternetReadFile " + IntToStr(kLines - 1));
}

// Closes the error box as soon as it shows, keeping what it said.
class ErrorBoxWatcher {
 public:
  ErrorBoxWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { CloseBox(); });
    timer_.start(10);
  }
  int shown = 0;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;

 private:
  void CloseBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    ++shown;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->accept();
  }
  QTimer timer_;
};

TEST(SampleForm, AnErrorInAClickIsShownAndTheProgramGoesOn) {
  TSampleForm* form = CreateSampleForm();
  form->Show();
  auto* failButton = Child<QPushButton>(*form, "FailButton");
  ASSERT_NE(failButton, nullptr);
  {
    ErrorBoxWatcher watcher;
    failButton->click();
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(watcher.text, "Sample failure\nsecond line");
    EXPECT_EQ(watcher.title, "tavrel");
    EXPECT_EQ(watcher.icon, QMessageBox::Critical);
  }
  {
    ErrorBoxWatcher watcher;
    form->fail = [] { throw std::runtime_error("standard failure"); };
    form->FailButton->Click();
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(watcher.text, "standard failure");
  }
  Child<QPushButton>(*form, "GoButton")->click();
  EXPECT_EQ(form->goClicks, 1);
  EXPECT_TRUE(form->Visible());
  form->Close();
}

TEST(Application, ClosingTheMainFormEndsRunWhichDestroysTheForms) {
  CreateSampleForm();  // the main form, if no test has made one yet
  TForm* main = Application->MainForm();
  ASSERT_NE(main, nullptr);
  bool shownByRun = false;
  QTimer::singleShot(0, [&] {
    shownByRun = main->Visible();
    main->Close();
  });
  Application->Run();
  EXPECT_TRUE(shownByRun);
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_TRUE(Application->Components().empty());
}

// Work that would delay the window waits for its first frame: it runs in
// Run, once the main window is on screen, and only once. The forms' own
// work then (warming the memo's text caches) leaves the memo as it was: no
// text, nothing to undo.
TEST(Application, WorkAfterTheFirstFrameRunsOnceTheWindowIsOnScreen) {
  CreateSampleForm();
  static int runs = 0;
  static bool onScreen = false;
  static QString memoText = QStringLiteral("unread");
  static bool memoUndoable = true;
  RunAfterFirstFrame([] {
    ++runs;
    auto* main = static_cast<TSampleForm*>(Application->MainForm());
    onScreen = main && WindowOf(*main)->windowHandle()->isExposed();
    if (!main) return;
    const auto* memo = Child<QPlainTextEdit>(*main, "Notes");
    memoText = memo->toPlainText();
    memoUndoable = memo->document()->isUndoAvailable() || memo->document()->isModified();
    main->Close();
  });
  Application->ProcessMessages();
  EXPECT_EQ(runs, 0);
  Application->Run();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(onScreen);
  EXPECT_EQ(memoText, QString());
  EXPECT_FALSE(memoUndoable);
}

TEST(Application, AFormWithoutAStoredLayoutIsNotCreated) {
  const std::size_t forms = Application->Components().size();
  TUnstoredForm* form = nullptr;
  try {
    Application->CreateForm(form);
    FAIL() << "no error";
  } catch (const ELayoutError& error) {
    EXPECT_EQ(error.Message(), u"Resource TUNSTOREDFORM not found");
  }
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(Application->Components().size(), forms);
}

TEST(ApplicationDeathTest, WithoutADisplayTellsTheUserHowToGetOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        Application->Initialize();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE),
      "Tavrel needs a graphical display: run it from a desktop session, or start a "
      "virtual one with `Xvfb :99 &` and set DISPLAY=:99\\.");
}

const std::string kValidLayout =
    "object SampleForm: TSampleForm\n"  // 1
    "  Caption = 'Sample'\n"            // 2
    "  object NameLabel: TLabel\n"      // 3
    "    Caption = 'Name'\n"            // 4
    "  end\n"                           // 5
    "  object NameEdit: TEdit\n"        // 6
    "    Text = 'first'\n"              // 7
    "    TabOrder = 0\n"                // 8
    "  end\n"                           // 9
    "  object GoButton: TButton\n"      // 10
    "    OnClick = GoClick\n"           // 11
    "  end\n"                           // 12
    "  object FailButton: TButton\n"    // 13
    "    OnClick = FailClick\n"         // 14
    "  end\n"                           // 15
    "  object Notes: TMemo\n"           // 16
    "  end\n"                           // 17
    "end\n";                            // 18

struct BrokenLayout {
  const char* fault;
  std::string from, to;  // the valid layout, with from replaced by to
  int line;
  std::u16string message;
};

const BrokenLayout kBrokenLayouts[] = {
    {"unterminated string", "'Name'", "'Name", 4, u"unterminated string"},
    {"missing end", "  end\nend\n", "  end\n", 17, u"'end' missing for SampleForm"},
    {"text for a number", "TabOrder = 0", "TabOrder = first", 8,
     u"bad value for TabOrder of NameEdit"},
    {"negative tab order", "TabOrder = 0", "TabOrder = -1", 8,
     u"bad value for TabOrder of NameEdit"},
    {"malformed number", "TabOrder = 0", "TabOrder = 0x", 8, u"bad number"},
    {"missing value", "Text = 'first'", "Text =", 7, u"missing value for Text"},
    {"stray character", "Caption = 'Sample'", "Caption = @Sample", 2,
     u"unexpected character '@'"},
    {"unknown font style", "Caption = 'Sample'", "Font.Style = [fsBold, fsWide]", 2,
     u"bad value for Font.Style of SampleForm"},
    {"unknown colour", "Caption = 'Sample'", "Color = clPuce", 2,
     u"bad value for Color of SampleForm"},
    {"unknown property", "Caption = 'Name'", "Colr = clRed", 4,
     u"unknown property 'Colr' of NameLabel"},
    {"property of another class", "Text = 'first'", "Caption = 'first'", 7,
     u"unknown property 'Caption' of NameEdit"},
    {"unknown class", "NameLabel: TLabel", "NameLabel: TPanel", 3,
     u"unknown class 'TPanel' of NameLabel"},
    {"unknown method", "GoClick", "GoClik", 11,
     u"unknown method 'GoClik' for OnClick of GoButton"},
    {"published field without object", "  object Notes: TMemo\n  end\n", "", 1,
     u"no object for the published field Notes"},
    {"wrong class for a field", "Notes: TMemo", "Notes: TEdit", 16,
     u"the published field Notes cannot hold a TEdit"},
    {"duplicate name", "FailButton: TButton", "GoButton: TButton", 13,
     u"duplicate name 'GoButton'"},
    {"layout of another form", "SampleForm: TSampleForm", "SampleForm: TOtherForm", 1,
     u"the layout is of class TOtherForm, not TSampleForm"},
    {"object inside a label", "'Name'\n", "'Name'\n    object Inner: TLabel\n    end\n", 5,
     u"NameLabel cannot hold other objects"},
    {"property after the objects", "  end\nend\n", "  end\n  Left = 3\nend\n", 18,
     u"expected 'end' of SampleForm, found Left"},
    {"text after the last end", "end\n", "end\nobject Extra: TLabel\nend\n", 19,
     u"text after the last 'end': object"},
};

std::string Broken(const BrokenLayout& broken) {
  std::string text = kValidLayout;
  // From the end: the root's 'end' is the last one.
  const std::size_t at = text.rfind(broken.from);
  EXPECT_NE(at, std::string::npos) << broken.fault;
  return text.replace(at, broken.from.size(), broken.to);
}

TEST(SampleForm, ABrokenLayoutNamesItsLineAndBuildsNothing) {
  {
    TSampleForm valid(nullptr);
    BuildFormFromLayout(valid, kValidLayout);
    EXPECT_EQ(valid.Controls().size(), 5u);
  }
  for (const BrokenLayout& broken : kBrokenLayouts) {
    SCOPED_TRACE(broken.fault);
    TSampleForm form(nullptr);
    try {
      BuildFormFromLayout(form, Broken(broken));
      ADD_FAILURE() << "no error";
    } catch (const ELayoutError& error) {
      EXPECT_EQ(error.Line(), broken.line);
      EXPECT_EQ(StringToUtf8(error.Message()),
                StringToUtf8(u"TSampleForm layout line " + IntToStr(broken.line) + u": " +
                             broken.message));
    }
    EXPECT_TRUE(form.Components().empty());
    EXPECT_TRUE(form.Controls().empty());
    EXPECT_EQ(form.Handle(), nullptr);
    EXPECT_EQ(form.Caption(), u"");
    EXPECT_TRUE(!form.NameLabel && !form.NameEdit && !form.GoButton && !form.FailButton &&
                !form.Notes);
  }
}

}  // namespace
