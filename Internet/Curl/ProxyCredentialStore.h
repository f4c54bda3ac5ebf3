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
  // The sign-in schemes (libcurl's CURLAUTH_ bits) the proxy offered when it
  // last accepted this login; 0 until it has. Knowing them lets the next
  // request sign in at once instead of first taking the proxy's refusal.
  unsigned long schemes = 0;
  // Got for this name and password when the proxy offered Negotiate; it
  // goes with the login. Null otherwise, or when the realm refused them.
  std::shared_ptr<const KerberosTicket> ticket;
};

class ProxyCredentialStore {
 public:
  static ProxyCredentialStore& Instance();

  std::optional<ProxyLogin> Find(const std::string& proxyKey) const;
  void Remember(const std::string& proxyKey, ProxyLogin login);
  // Kept with the proxy's login, until a new login replaces it.
  void RememberSchemes(const std::string& proxyKey, unsigned long schemes);
  // Replaces the login's ticket, which has run out.
  void RememberTicket(const std::string& proxyKey,
                      std::shared_ptr<const KerberosTicket> ticket);
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ProxyLogin> logins_;
};
