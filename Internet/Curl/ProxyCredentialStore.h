// The proxy credentials the user entered, kept in memory for the life of the
// process, one pair per proxy, and never written anywhere.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KerberosTicket.h"

// A password that is wiped from memory when replaced or dropped.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText& operator=(const SecretText& other);
  ~SecretText();

  const std::string& Reveal() const { return text_; }

 private:
  void Wipe() noexcept;
  std::string text_;
};

struct ProxyLogin {
  std::string userName;  // UTF-8, as libcurl sends it
  SecretText password;
  // The sign-in scheme (one of libcurl's CURLAUTH_ bits) the proxy accepted
  // this login with; 0 until it has. Knowing it lets the next request sign
  // in at once instead of first taking the proxy's refusal.
  unsigned long scheme = 0;
  // Got for this name and password when the proxy offered Negotiate; it
  // goes with the login. Null otherwise, or when the realm refused them.
  std::shared_ptr<const KerberosTicket> ticket;
};

// The schemes a login may go out with (libcurl's CURLAUTH_ bits): once a
// proxy has accepted it with one scheme, that one or a stronger one, so that
// whoever answers at the proxy's address next cannot talk the client down to
// a weaker one (Basic sends the password itself); before that, any. Strongest
// first: Negotiate, NTLM, Digest, Basic. Negotiate only with the login's own
// ticket: libcurl's takes whatever ticket GSS-API finds, never the name and
// password.
unsigned long SchemesAllowedFor(const ProxyLogin& login);
// The strongest of schemes; 0 when none is known.
unsigned long StrongestScheme(unsigned long schemes);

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
};
