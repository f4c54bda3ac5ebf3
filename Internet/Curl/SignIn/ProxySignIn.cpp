#include "ProxySignIn.h"

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "CredentialsPrompt.h"
#include "InternetErrors.h"
#include "KerberosTicket.h"
#include "NtlmSignIn.h"
#include "ProxySchemes.h"
#include "Transfer.h"

namespace {

// The logins the user typed, one per proxy, for the life of the process.
class ProxyCredentialStore {
 public:
  static ProxyCredentialStore& Instance();

  std::optional<ProxyLogin> Find(const std::string& proxyKey) const;
  void Remember(const std::string& proxyKey, ProxyLogin login);
  // Kept with the proxy's login, until a new login replaces it.
  void RememberScheme(const std::string& proxyKey, unsigned long scheme);
  // Replaces the login's ticket, which has run out.
  void RememberTicket(const std::string& proxyKey,
                      std::shared_ptr<const KerberosTicket> ticket);
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ProxyLogin> logins_;
  std::uint64_t loginsStored_ = 0;
};

ProxyCredentialStore& ProxyCredentialStore::Instance() {
  static ProxyCredentialStore store;
  return store;
}

std::optional<ProxyLogin> ProxyCredentialStore::Find(const std::string& proxyKey) const {
  std::lock_guard lock(mutex_);
  const auto found = logins_.find(proxyKey);
  if (found == logins_.end()) return std::nullopt;
  return found->second;
}

void ProxyCredentialStore::Remember(const std::string& proxyKey, ProxyLogin login) {
  std::lock_guard lock(mutex_);
  login.serial = ++loginsStored_;
  logins_.insert_or_assign(proxyKey, std::move(login));
}

void ProxyCredentialStore::RememberScheme(const std::string& proxyKey,
                                          unsigned long scheme) {
  std::lock_guard lock(mutex_);
  const auto found = logins_.find(proxyKey);
  if (found != logins_.end()) found->second.scheme = scheme;
}

void ProxyCredentialStore::RememberTicket(const std::string& proxyKey,
                                          std::shared_ptr<const KerberosTicket> ticket) {
  std::lock_guard lock(mutex_);
  const auto found = logins_.find(proxyKey);
  if (found != logins_.end()) found->second.ticket = std::move(ticket);
}

void ProxyCredentialStore::Clear() {
  std::lock_guard lock(mutex_);
  logins_.clear();
}


constexpr std::array<unsigned long, 4> kSchemesStrongestFirst = {
    CURLAUTH_NEGOTIATE, CURLAUTH_NTLM, CURLAUTH_DIGEST, CURLAUTH_BASIC};

// The schemes a login may go out with (libcurl's CURLAUTH_ bits): once a
// proxy has accepted it with one scheme, that one or a stronger one, so that
// whoever answers at the proxy's address next cannot talk the client down to
// a weaker one (Basic sends the password itself); before that, any. Negotiate
// only with the login's own ticket: libcurl's takes whatever ticket GSS-API
// finds, never the name and password.
unsigned long SchemesAllowedFor(const ProxyLogin& login) {
  unsigned long allowed = 0;
  for (const unsigned long scheme : kSchemesStrongestFirst) {
    allowed |= scheme;
    if (scheme == login.scheme) break;
  }
  if (!login.ticket) allowed &= ~static_cast<unsigned long>(CURLAUTH_NEGOTIATE);
  return allowed;
}

// The strongest of schemes; 0 when none is known.
unsigned long StrongestScheme(unsigned long schemes) {
  for (const unsigned long scheme : kSchemesStrongestFirst)
    if (schemes & scheme) return scheme;
  return 0;
}

// Empty: the credentials dialog.
CredentialsPromptFunction& PromptForTesting() {
  static CredentialsPromptFunction prompt;
  return prompt;
}

std::optional<ProxyCredentials> AskForCredentials(HWND owner,
                                                  const ProxyChallenge& challenge) {
  const CredentialsPromptFunction& prompt = PromptForTesting();
  return prompt ? prompt(owner, challenge) : PromptProxyCredentials(owner, challenge);
}

bool ProxyRefused(const Transfer& transfer) {
  return transfer.IsHttp() && transfer.Head().AsksForProxySignIn();
}

// The scheme the proxy accepted the login with: libcurl takes the strongest
// of those allowed that the proxy offered.
void RememberAcceptedScheme(const Transfer& transfer) {
  if (!transfer.ProxyLoginSent() || ProxyRefused(transfer)) return;
  const std::string proxyKey = transfer.Route().Key();
  if (transfer.Request().ownNtlm) {
    ProxyCredentialStore::Instance().RememberScheme(proxyKey, CURLAUTH_NTLM);
    return;
  }
  const unsigned long offered = transfer.ProxySchemesOffered() & transfer.Request().proxySchemes;
  if (const unsigned long scheme = StrongestScheme(offered))
    ProxyCredentialStore::Instance().RememberScheme(proxyKey, scheme);
}

// The proxy refused the scheme it accepted before, and offers another that
// the login may go out with.
bool OffersAnotherAllowedScheme(const Transfer& transfer) {
  const std::optional<ProxyLogin>& login = transfer.ProxyLoginSent();
  if (!login || !ProxyRefused(transfer)) return false;
  const unsigned long untried = SchemesAllowedFor(*login) & ~transfer.Request().proxySchemes;
  return (transfer.ProxySchemesOffered() & untried) != 0;
}

// Where libcurl's NTLM is out of use, a login that goes out with NTLM (the
// strongest of the schemes allowed that the proxy offers) goes with the
// client's own messages, and with no other scheme.
void ChooseOwnNtlm(TransferRequest& request, unsigned long offered) {
  request.ownNtlm = request.proxyLogin && OwnNtlmInUse() &&
                    StrongestScheme(request.proxySchemes & offered) == CURLAUTH_NTLM;
  if (request.ownNtlm) request.proxySchemes = CURLAUTH_NTLM;
}

// A ticket got for a typed password lasts as long as the realm lets it;
// the password, kept with it, gets the next one, as Windows' client signs in
// again with the credentials it keeps.
void RenewRunOutTicket(TransferRequest& request) {
  if (!request.proxyLogin) return;
  ProxyLogin& login = *request.proxyLogin;
  if (!login.ticket || !login.ticket->Expired()) return;
  login.ticket = KerberosTicket::Get(login.userName, login.password);
  ProxyCredentialStore::Instance().RememberTicket(request.route.Key(), login.ticket);
}

// The login remembered for the request's proxy, first with the scheme the
// proxy accepted it with, on its own, so that it can sign in at once.
void AddRememberedLogin(TransferRequest& request) {
  if (request.route.Direct()) return;
  request.proxyLogin = ProxyCredentialStore::Instance().Find(request.route.Key());
  RenewRunOutTicket(request);
  if (!request.proxyLogin) return;
  const ProxyLogin& login = *request.proxyLogin;
  const unsigned long allowed = SchemesAllowedFor(login);
  const unsigned long accepted = login.scheme & allowed;
  const unsigned long offered = login.scheme != 0 ? login.scheme : login.offered;
  request.proxySchemes = accepted != 0 ? accepted : allowed;
  // Nothing it may go out with (Negotiate without a ticket): the proxy's
  // refusal is the response.
  if (request.proxySchemes == 0) {
    request.proxyLogin.reset();
    return;
  }
  ChooseOwnNtlm(request, offered);
}

// Without a login, the user's own ticket, as Windows' client answers with
// the signed-in user's credentials; only an HTTP proxy asks for it.
bool TriesOwnTicket(const TransferRequest& request) {
  static const bool available = NegotiateAvailable();
  return !request.proxyLogin && request.route.speaksHttp && available;
}

ProxyChallenge ChallengeOf(const Transfer& refused) {
  const ProxyRoute& proxy = refused.Route();
  ProxyChallenge challenge;
  challenge.proxyHost = Utf8ToString(proxy.host);
  challenge.proxyPort = static_cast<int>(proxy.port);
  challenge.realm = Utf8ToString(refused.Head().ProxyRealm());
  if (std::optional<ProxyLogin> earlier = ProxyCredentialStore::Instance().Find(proxy.Key()))
    challenge.userName = Utf8ToString(earlier->userName);
  challenge.unusableSchemes = Utf8ToString(SchemesNoneOfWhichCanBeUsed(refused.Head()));
  return challenge;
}

// The typed password leaves answer here: the login keeps the only copy.
ProxyLogin LoginFrom(ProxyCredentials& answer, unsigned long schemesOffered) {
  ProxyLogin login;
  login.userName = StringToUtf8(answer.userName);
  login.password = SecretText(StringToUtf8(answer.password));
  Wipe(answer.password);
  login.offered = schemesOffered;
  if (schemesOffered & CURLAUTH_NEGOTIATE)
    login.ticket = KerberosTicket::Get(login.userName, login.password);
  return login;
}

}  // namespace

DWORD SendSigningIn(TransferRequest request, std::unique_ptr<Transfer>& opened) {
  AddRememberedLogin(request);
  request.ownTicket = TriesOwnTicket(request);
  opened = std::make_unique<Transfer>(std::move(request));
  DWORD error = opened->Start();
  // The proxy no longer takes that scheme: let it choose among the others
  // the login may go out with. Where it offers none of them, its refusal is
  // the response, and the user decides.
  if (error == ERROR_SUCCESS && OffersAnotherAllowedScheme(*opened)) {
    TransferRequest again = opened->Request();
    again.proxySchemes = SchemesAllowedFor(*opened->Request().proxyLogin);
    ChooseOwnNtlm(again, opened->ProxySchemesOffered());
    opened = std::make_unique<Transfer>(std::move(again));
    error = opened->Start();
  }
  if (error == ERROR_SUCCESS) RememberAcceptedScheme(*opened);
  return error;
}

DWORD AskForProxySignIn(HWND owner, const Transfer& refused) {
  // Only a proxy's request for credentials needs the user. Through a SOCKS
  // proxy a 407 is the server's, which is no proxy of the user's.
  if (!ProxyRefused(refused) || !refused.Route().speaksHttp) return ERROR_SUCCESS;
  const ProxyChallenge challenge = ChallengeOf(refused);
  std::optional<ProxyCredentials> answer = AskForCredentials(owner, challenge);
  if (!answer) return ERROR_CANCELLED;
  // Nothing typed to keep: the request goes again as it went.
  if (!challenge.unusableSchemes.empty()) return ERROR_INTERNET_FORCE_RETRY;
  ProxyCredentialStore::Instance().Remember(refused.Route().Key(),
                                            LoginFrom(*answer, refused.ProxySchemesOffered()));
  return ERROR_INTERNET_FORCE_RETRY;
}

void SetCredentialsPromptForTesting(CredentialsPromptFunction prompt) {
  PromptForTesting() = std::move(prompt);
}

void ForgetProxyCredentialsForTesting() { ProxyCredentialStore::Instance().Clear(); }

void RememberProxySchemeForTesting(const std::string& proxyKey, unsigned long scheme) {
  ProxyCredentialStore::Instance().RememberScheme(proxyKey, scheme);
}
