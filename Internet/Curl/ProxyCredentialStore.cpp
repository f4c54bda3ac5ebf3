#include "ProxyCredentialStore.h"

#include <string.h>

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    Wipe();
    text_ = other.text_;
  }
  return *this;
}

SecretText::~SecretText() { Wipe(); }

void SecretText::Wipe() noexcept {
  // Short texts live inside the object, longer ones on the heap; either way
  // the bytes are overwritten before the memory is given back.
  explicit_bzero(text_.data(), text_.size());
  text_.clear();
}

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

void ProxyCredentialStore::RememberSchemes(const std::string& proxyKey,
                                           unsigned long schemes) {
  std::lock_guard lock(mutex_);
  const auto found = logins_.find(proxyKey);
  if (found != logins_.end()) found->second.schemes = schemes;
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
