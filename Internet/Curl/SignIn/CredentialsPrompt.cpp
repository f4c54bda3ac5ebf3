#include "CredentialsPrompt.h"

#include <QString>
#include <QWidget>

#include "CredentialsDialog.h"
#include "QtForms.h"

namespace {

// "host:port", with an IPv6 address in brackets as in a URL.
QString ProxyAddress(const ProxyChallenge& challenge) {
  QString host = ToQString(challenge.proxyHost);
  if (host.contains(QLatin1Char(':'))) host = u'[' + host + u']';
  return host + u':' + QString::number(challenge.proxyPort);
}

}  // namespace

std::optional<ProxyCredentials> PromptProxyCredentials(
    HWND owner, const ProxyChallenge& challenge) {
  QWidget* const ownerWindow = WidgetFromHandle(owner);
  CredentialsDialog dialog(ownerWindow, ProxyAddress(challenge),
                           ToQString(challenge.realm),
                           ToQString(challenge.userName),
                           ToQString(challenge.unusableSchemes));
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // The owner takes the keyboard back, as from the system's own dialogs,
  // also where no window manager hands it back.
  if (ownerWindow) ownerWindow->activateWindow();
  if (!accepted) return std::nullopt;
  if (!challenge.unusableSchemes.empty()) return ProxyCredentials{};
  QString password = dialog.TakePassword();
  ProxyCredentials credentials{FromQString(dialog.UserName()),
                               FromQString(password)};
  // password holds the only copy left; the dialog has wiped its own.
  password.fill(QChar(0));
  return credentials;
}
