#include "ProxyCredentialStore.h"

#include <curl/curl.h>

#include <array>

#include "Secrets.h"

namespace {

constexpr std::array<unsigned long, 4> kSchemesStrongestFirst = {
    CURLAUTH_NEGOTIATE, CURLAUTH_NTLM, CURLAUTH_DIGEST, CURLAUTH_BASIC};

}  // namespace

unsigned long SchemesAllowedFor(const ProxyLogin& login) {
  unsigned long allowed = 0;
  for (const unsigned long scheme : kSchemesStrongestFirst) {
    allowed |= scheme;
    if (scheme == login.scheme) break;
  }
  if (!login.ticket) allowed &= ~static_cast<unsigned long>(CURLAUTH_NEGOTIATE);
  return allowed;
}

unsigned long StrongestScheme(unsigned long schemes) {
  for (const unsigned long scheme : kSchemesStrongestFirst)
    if (schemes & scheme) return scheme;
  return 0;
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    Wipe();
    text_ = other.text_;
  }
  return *this;
}

SecretText::~SecretText() { Wipe(); }

// Short texts live inside the object, longer ones on the heap; either way
// the bytes are overwritten before the memory is given back.
void SecretText::Wipe() noexcept { ::Wipe(text_); }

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
