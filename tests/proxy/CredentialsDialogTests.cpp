// The proxy sign-in dialog on its own, driven from the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <optional>
#include <vector>
#include <ostream>

#include "CredentialsDialog.h"
#include "CredentialsPrompt.h"
#include "DialogDriver.h"
#include "Forms.h"

namespace {

void EnsureApplication() {
  static const bool initialized = [] {
    Application->Initialize();
    return true;
  }();
  (void)initialized;
}

struct PromptCase {
  const char* name;
  ProxyChallenge challenge;
  const char* expected;
};

// The name only: test names and messages then read well, and the printer
// reads no padding bytes the case never set.
void PrintTo(const PromptCase& row, std::ostream* out) { *out << row.name; }

class CredentialsDialogPrompt : public testing::TestWithParam<PromptCase> {};

// What the proxy says reaches the user word for word, markup included.
TEST_P(CredentialsDialogPrompt, NamesTheProxyAndItsRealm) {
  EnsureApplication();
  DialogDriver driver({{DialogAnswer::Action::kCancel, {}, {}}});
  PromptProxyCredentials(nullptr, GetParam().challenge);
  ASSERT_EQ(driver.Seen().size(), 1u);
  EXPECT_EQ(driver.Seen()[0].prompt, GetParam().expected);
  EXPECT_EQ(driver.Seen()[0].title, "Proxy sign-in");
}

INSTANTIATE_TEST_SUITE_P(
    Challenges, CredentialsDialogPrompt,
    testing::Values(
        PromptCase{"WithRealm",
                   {u"127.0.0.1", 3128, u"Office proxy", u"", u""},
                   "The proxy server 127.0.0.1:3128 asks for a user name and "
                   "password for \u201COffice proxy\u201D."},
        PromptCase{"WithoutRealm",
                   {u"proxy.example", 8080, u"", u"", u""},
                   "The proxy server proxy.example:8080 asks for a user name "
                   "and password."},
        PromptCase{"Ipv6Address",
                   {u"::1", 3128, u"", u"", u""},
                   "The proxy server [::1]:3128 asks for a user name and "
                   "password."},
        PromptCase{"MarkupInRealmShownAsText",
                   {u"127.0.0.1", 3128, u"<b>Bold</b> &amp;", u"", u""},
                   "The proxy server 127.0.0.1:3128 asks for a user name and "
                   "password for \u201C<b>Bold</b> &amp;\u201D."},
        PromptCase{"SchemeThatCannotBeUsed",
                   {u"127.0.0.1", 3128, u"Office proxy", u"", u"Bearer, Mutual"},
                   "The proxy server 127.0.0.1:3128 asks to sign in with Bearer, Mutual, "
                   "which this program cannot use."},
        PromptCase{"NtlmWithoutItsPackage",
                   {u"127.0.0.1", 3128, u"", u"", u"NTLM"},
                   "The proxy server 127.0.0.1:3128 asks to sign in with NTLM, which this "
                   "program cannot use. NTLM needs the package gss-ntlmssp."}),
    [](const testing::TestParamInfo<PromptCase>& info) {
      return std::string(info.param.name);
    });

// A proxy's realm of any length, in one run or in words: the prompt shows
// its start, elided, and the dialog with its buttons fits the screen.
TEST(CredentialsDialogRealm, LongRealmElidedAndTheDialogFitsTheScreen) {
  EnsureApplication();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const qsizetype length : {qsizetype{300}, qsizetype{99 * 1024}, qsizetype{1024 * 1024}})
    for (const QString& piece : {QStringLiteral("a"), QStringLiteral("realm ")}) {
      const QString realm = piece.repeated(length / piece.size());
      CredentialsDialog dialog(nullptr, QStringLiteral("127.0.0.1:3128"), realm, {});
      dialog.show();
      QApplication::processEvents();
      const auto* prompt = dialog.findChild<QLabel*>(QString::fromLatin1(CredentialsDialog::kPromptName));
      const auto* buttons = dialog.findChild<QWidget*>(QString::fromLatin1(CredentialsDialog::kButtonsName));
      ASSERT_NE(prompt, nullptr);
      ASSERT_NE(buttons, nullptr);
      QString shown = prompt->text();
      shown.remove(QChar(0x200B));
      EXPECT_LT(shown.size(), 400) << length;
      EXPECT_TRUE(shown.contains(realm.left(100) .trimmed())) << length;
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << length;
      EXPECT_LE(dialog.frameGeometry().width(), screen.width()) << length;
      EXPECT_LE(dialog.frameGeometry().height(), screen.height()) << length;
      EXPECT_LE(buttons->geometry().right(), dialog.width()) << length;
      dialog.reject();
    }
}

struct AnswerCase {
  const char* name;
  DialogAnswer answer;
  std::optional<ProxyCredentials> expected;
};

void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

class CredentialsDialogAnswer : public testing::TestWithParam<AnswerCase> {};

// The dialog opens on the user name entered before, selected, so typing
// replaces it; Tab leads to the password; Enter is OK, Escape and the
// window's close button are Cancel.
TEST_P(CredentialsDialogAnswer, GivesWhatTheUserTyped) {
  EnsureApplication();
  DialogDriver driver({GetParam().answer});
  const auto answer =
      PromptProxyCredentials(nullptr, {u"127.0.0.1", 3128, u"", u"before", u""});
  ASSERT_EQ(driver.Seen().size(), 1u);
  EXPECT_EQ(driver.Seen()[0].userNameShown, "before");
  EXPECT_EQ(driver.Seen()[0].focused, "userNameEdit");
  ASSERT_EQ(answer.has_value(), GetParam().expected.has_value());
  if (answer) {
    EXPECT_TRUE(answer->userName == GetParam().expected->userName);
    EXPECT_TRUE(answer->password == GetParam().expected->password);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CredentialsDialogAnswer,
    testing::Values(
        AnswerCase{"Enter",
                   {DialogAnswer::Action::kSignIn, "jo", "p\u00E4ss w:rd"},
                   ProxyCredentials{u"jo", u"p\u00E4ss w:rd"}},
        AnswerCase{"EnterKeepsUserName",
                   {DialogAnswer::Action::kSignIn, "", "pw"},
                   ProxyCredentials{u"before", u"pw"}},
        AnswerCase{"Escape", {DialogAnswer::Action::kCancel, {}, {}}, std::nullopt},
        AnswerCase{"CloseButton",
                   {DialogAnswer::Action::kCloseWindow, {}, {}},
                   std::nullopt}),
    [](const testing::TestParamInfo<AnswerCase>& info) {
      return std::string(info.param.name);
    });

// For a scheme the program cannot use the dialog asks for nothing, and
// Enter is Retry: the user, not the program, ends the attempts.
TEST(CredentialsDialogUnusableScheme, AsksForNothingAndRetries) {
  EnsureApplication();
  const ProxyChallenge challenge{u"127.0.0.1", 3128, u"", u"before", u"Bearer"};
  for (const auto action : {DialogAnswer::Action::kRetry, DialogAnswer::Action::kCancel}) {
    DialogDriver driver({{action, {}, {}}});
    std::vector<bool> fieldsShown;
    QTimer::singleShot(0, [&] {
      for (QWidget* dialog : QApplication::topLevelWidgets())
        for (const char* name : {CredentialsDialog::kUserNameName, CredentialsDialog::kPasswordName})
          if (auto* field = dialog->findChild<QLineEdit*>(QString::fromLatin1(name)))
            fieldsShown.push_back(field->isVisible());
    });
    const std::optional<ProxyCredentials> answer = PromptProxyCredentials(nullptr, challenge);
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(fieldsShown, (std::vector<bool>{false, false}));
    ASSERT_EQ(answer.has_value(), action == DialogAnswer::Action::kRetry);
    if (answer) {
      EXPECT_TRUE(answer->userName.empty());
      EXPECT_TRUE(answer->password.empty());
    }
  }
}

// The password is masked, cannot be copied out, and is gone from the field
// once the dialog closes, whichever way it closes.
TEST(CredentialsDialogPassword, NeverShownNorCopiedNorKept) {
  EnsureApplication();
  for (const int result : {QDialog::Accepted, QDialog::Rejected}) {
    CredentialsDialog dialog(nullptr, QStringLiteral("127.0.0.1:3128"), {}, {});
    auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    ASSERT_NE(password, nullptr);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTimer::singleShot(0, &dialog, [&] {
      password->setFocus();
      QTest::keyClicks(password, QStringLiteral("secret"));
      EXPECT_EQ(password->echoMode(), QLineEdit::Password);
      EXPECT_NE(password->displayText(), QStringLiteral("secret"));
      for (const Qt::Key copyOrCut : {Qt::Key_C, Qt::Key_X}) {
        QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(password, copyOrCut, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
      }
      // Cutting deletes without copying; type the password again.
      QTest::keyClicks(password, QStringLiteral("secret"));
      dialog.done(result);
    });
    dialog.exec();
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(password->isUndoAvailable());
    EXPECT_EQ(dialog.TakePassword(),
              result == QDialog::Accepted ? QStringLiteral("secret") : QString());
  }
}

}  // namespace
