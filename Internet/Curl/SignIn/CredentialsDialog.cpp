#include "CredentialsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "Secrets.h"

namespace {

// The field's text, which the field then no longer holds: setText, unlike
// clear, also drops the undo history that keeps every typed character.
QString TakeText(QLineEdit& field) {
  QString text = field.text();
  field.setText(QString());
  return text;
}

// A proxy may send a realm of any length: the dialog shows its start.
constexpr qsizetype kLongestRealmShown = 200;
// Runs of characters without a blank longer than this may wrap anywhere.
constexpr qsizetype kLongestUnbrokenRun = 40;

// The realm as far as the dialog shows it, elided, with places to wrap a
// long run of characters without blanks: otherwise the prompt would be one
// line as wide as the realm.
QString ShownRealm(const QString& realm) {
  QString shown = realm;
  if (shown.size() > kLongestRealmShown) {
    shown.truncate(kLongestRealmShown - 1);
    if (shown.back().isHighSurrogate()) shown.chop(1);
    shown += QChar(0x2026);
  }
  QString wrappable;
  qsizetype run = 0;
  for (const QChar c : shown) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestUnbrokenRun && !c.isLowSurrogate()) {
      wrappable += QChar(0x200B);  // zero width space
      run = 1;
    }
    wrappable += c;
  }
  return wrappable;
}

QLineEdit* AddField(QFormLayout& form, const QString& caption,
                    const char* objectName) {
  auto* field = new QLineEdit;
  field->setObjectName(QString::fromLatin1(objectName));
  auto* label = new QLabel(caption);
  label->setBuddy(field);
  form.addRow(label, field);
  return field;
}

}  // namespace

CredentialsDialog::CredentialsDialog(QWidget* owner, const QString& proxy,
                                     const QString& realm,
                                     const QString& userName,
                                     const QString& unusableSchemes)
    : QDialog(owner) {
  const bool canSignIn = unusableSchemes.isEmpty();
  setObjectName(QString::fromLatin1(kDialogName));
  setWindowTitle(QStringLiteral("Proxy sign-in"));
  // Blocks the window that asked, as the system's dialog does, not others.
  setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);

  // The realm comes from the proxy: it is shown as plain text, never markup.
  auto* prompt = new QLabel(canSignIn ? PromptText(proxy, realm)
                                      : UnusableSchemesText(proxy, unusableSchemes));
  prompt->setObjectName(QString::fromLatin1(kPromptName));
  prompt->setTextFormat(Qt::PlainText);
  prompt->setWordWrap(true);

  auto* form = new QFormLayout;
  userName_ = AddField(*form, QStringLiteral("&User name:"), kUserNameName);
  password_ = AddField(*form, QStringLiteral("&Password:"), kPasswordName);
  // Room for a long user name, and a prompt that wraps at most once.
  const int fieldWidth = fontMetrics().averageCharWidth() * 36;
  userName_->setMinimumWidth(fieldWidth);
  password_->setMinimumWidth(fieldWidth);
  userName_->setText(userName);
  // Password mode also turns off copying, cutting and dragging the text out.
  password_->setEchoMode(QLineEdit::Password);
  password_->setContextMenuPolicy(Qt::NoContextMenu);

  // Trying again is still the user's choice (Retry accepts, as OK does): the
  // proxy may change its mind.
  auto* buttons = new QDialogButtonBox(
      (canSignIn ? QDialogButtonBox::Ok : QDialogButtonBox::Retry) | QDialogButtonBox::Cancel);
  buttons->setObjectName(QString::fromLatin1(kButtonsName));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addLayout(form);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  if (!canSignIn) {
    // A name and password would go nowhere: the fields are not shown.
    for (QWidget* part : {static_cast<QWidget*>(userName_), static_cast<QWidget*>(password_),
                          form->labelForField(userName_), form->labelForField(password_)})
      part->hide();
    QPushButton* retry = buttons->button(QDialogButtonBox::Retry);
    retry->setDefault(true);
    retry->setFocus();
    return;
  }
  setTabOrder(userName_, password_);
  setTabOrder(password_, buttons);
  userName_->selectAll();
  userName_->setFocus();
}

QString CredentialsDialog::PromptText(const QString& proxy,
                                      const QString& realm) {
  if (realm.isEmpty())
    return QStringLiteral("The proxy server %1 asks for a user name and "
                          "password.")
        .arg(proxy);
  return QStringLiteral("The proxy server %1 asks for a user name and "
                        "password for \u201C%2\u201D.")
      .arg(proxy, ShownRealm(realm));
}

QString CredentialsDialog::UnusableSchemesText(const QString& proxy, const QString& schemes) {
  QString text = QStringLiteral("The proxy server %1 asks to sign in with %2, which this "
                                "program cannot use.")
                     .arg(proxy, ShownRealm(schemes));
  if (schemes.contains(QStringLiteral("NTLM"), Qt::CaseInsensitive))
    text += QStringLiteral(" NTLM needs the package gss-ntlmssp.");
  return text;
}

QString CredentialsDialog::UserName() const { return userName_->text(); }

QString CredentialsDialog::TakePassword() {
  return std::exchange(acceptedPassword_, QString());
}

void CredentialsDialog::done(int result) {
  // Every way out (OK, Cancel, Escape, the close button) passes here.
  QString typed = TakeText(*password_);
  if (result == Accepted)
    acceptedPassword_ = std::exchange(typed, QString());
  Wipe(typed);
  QDialog::done(result);
}
