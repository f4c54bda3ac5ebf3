// The window that asks the user for a proxy's user name and password.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

class CredentialsDialog : public QDialog {
 public:
  // Names tests use to find the parts of the dialog.
  static constexpr const char* kDialogName = "proxySignInDialog";
  static constexpr const char* kPromptName = "proxySignInPrompt";
  static constexpr const char* kUserNameName = "userNameEdit";
  static constexpr const char* kPasswordName = "passwordEdit";
  static constexpr const char* kButtonsName = "signInButtons";

  // proxy is "host:port"; realm may be empty. owner may be null. With
  // unusableSchemes (the schemes the proxy asked for, none of which the
  // program can sign in with), the dialog says so, has no fields, and
  // offers to try again or cancel.
  CredentialsDialog(QWidget* owner, const QString& proxy, const QString& realm,
                    const QString& userName, const QString& unusableSchemes = {});

  // The prompt sentence, as the dialog shows it.
  static QString PromptText(const QString& proxy, const QString& realm);
  static QString UnusableSchemesText(const QString& proxy, const QString& schemes);

  QString UserName() const;
  // The password of an accepted dialog, handed over once; empty otherwise.
  QString TakePassword();

  // However the dialog closes, the password leaves its field, and the
  // field's undo history, here.
  void done(int result) override;

 private:
  QLineEdit* userName_;
  QLineEdit* password_;
  QString acceptedPassword_;
};
