// A real squid on 127.0.0.1 that asks for a sign-in, started by
// squid_proxy.py for as long as this object lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LocalServers.h"

class SquidProxy {
 public:
  // scheme: "basic", "digest" or "ntlm". CONNECT is allowed to tlsPort only.
  SquidProxy(const std::string& scheme, int tlsPort);
  ~SquidProxy();
  SquidProxy(const SquidProxy&) = delete;
  SquidProxy& operator=(const SquidProxy&) = delete;

  const std::string& Scheme() const noexcept { return scheme_; }
  // "http://127.0.0.1:PORT"
  std::string Url() const;
  int Port() const noexcept { return port_; }
  // The one user the proxy knows, made up at start.
  const std::string& User() const noexcept { return user_; }
  const std::string& Password() const noexcept { return password_; }
  // Empty for NTLM, which has none.
  const std::string& Realm() const noexcept { return realm_; }

  struct LoggedReply {
    int status;
    long long bodySize;
  };
  // Every reply the proxy has finished, oldest first, as its access log
  // has them.
  std::vector<LoggedReply> Replies() const;

 private:
  std::string scheme_;
  std::filesystem::path dir_;
  std::unique_ptr<ChildProcess> launcher_;
  int port_ = 0;
  std::string user_, password_, realm_;
  std::filesystem::path accessLog_;
};
