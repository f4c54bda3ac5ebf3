// Signing in to a proxy that asks: the logins the user typed, kept in memory
// for the life of the process, one per proxy, and never written anywhere;
// the scheme each proxy accepted its login with; which schemes a login may go
// out with; asking the user; and the Kerberos ticket got with a typed login.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KerberosTicket.h"
#include "Secrets.h"
#include "WinApi.h"

class Transfer;
struct TransferRequest;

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
  // Told apart from every other login the process has stored, without
  // keeping anything of its password: the store numbers each one.
  std::uint64_t serial = 0;
};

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

// Sends one request, with the login remembered for its route's proxy, and
// waits for the response; leaves the transfer in opened, failed or not, and
// returns ERROR_SUCCESS or the code of the failure.
DWORD SendSigningIn(TransferRequest request, std::unique_ptr<Transfer>& opened);

// For a response that is a proxy's request for credentials, asks the user
// for them, owned by owner, and remembers what the user gives for that
// proxy. Returns ERROR_INTERNET_FORCE_RETRY when the request should be sent
// again, ERROR_CANCELLED when the user cancelled, and ERROR_SUCCESS for any
// other response.
DWORD AskForProxySignIn(HWND owner, const Transfer& refused);
