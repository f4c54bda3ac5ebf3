// A real squid on 127.0.0.1 that asks for a sign-in, started by
// squid_proxy.py for as long as this object lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "LocalServers.h"

// The object a launcher script writes to readyFile once its server is
// ready; throws when the launcher ends first or takes too long.
QJsonObject AwaitReadyFile(ChildProcess& launcher, const QString& readyFile,
                           const std::string& what);
// The text under key in that object.
std::string ReadyText(const QJsonObject& ready, const char* key);

class SquidProxy {
 public:
  // scheme: "basic", "digest", "ntlm", or "negotiate" and "negotiate-basic"
  // with the realm kerberos_realm.py describes in realmFile. CONNECT is
  // allowed to tlsPort only. port 0: a free one; otherwise that one, where
  // another proxy stopped.
  SquidProxy(const std::string& scheme, int tlsPort, const std::string& realmFile = "",
             int port = 0);
  ~SquidProxy();
  SquidProxy(const SquidProxy&) = delete;
  SquidProxy& operator=(const SquidProxy&) = delete;

  const std::string& Scheme() const noexcept { return scheme_; }
  // What the program knows the proxy by: localhost for Negotiate, whose
  // service is named after it, 127.0.0.1 otherwise.
  std::string Host() const;
  // "http://HOST:PORT"
  std::string Url() const;
  int Port() const noexcept { return port_; }
  // The one user the proxy knows, made up at start.
  const std::string& User() const noexcept { return user_; }
  const std::string& Password() const noexcept { return password_; }
  // Empty for NTLM and Negotiate, which have none.
  const std::string& Realm() const noexcept { return realm_; }

  struct LoggedReply {
    int status;
    long long bodySize;
    std::string user;  // the one the proxy took the request for, "-" for none
  };
  // Every reply the proxy has finished, oldest first, as its access log
  // has them.
  std::vector<LoggedReply> Replies() const;
  // How many requests have come with Basic credentials so far.
  std::size_t BasicSignIns() const;

 private:
  std::string scheme_;
  std::filesystem::path dir_;
  std::unique_ptr<ChildProcess> launcher_;
  int port_ = 0;
  std::string user_, password_, realm_;
  std::filesystem::path accessLog_;
  std::filesystem::path basicSignInLog_;
};
