// Which proxy, if any, a request goes through, as the system's settings say.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ProxyRoute {
  std::string proxy;  // for libcurl as the settings give it; empty: direct
  std::string scheme;  // how the proxy is spoken to: "http", "https", "socks5"...
  std::string host;
  long port = 0;  // explicit, so libcurl and the credential store agree
  bool speaksHttp = false;  // an http:// or https:// proxy

  bool Direct() const { return proxy.empty(); }
  // Identifies the proxy for its credentials: a login given to a proxy
  // spoken to one way never goes to whatever answers at the same address
  // another way (SOCKS, or TLS where it was given in the clear).
  std::string Key() const { return scheme + "://" + host + ":" + std::to_string(port); }
};

// Whether the system's proxy settings can be read at all: the proxy
// resolver, which reads them, is there.
bool ProxySettingsReadable();

// Starts the proxy resolver, without asking for any URL's proxy, so that the
// first answer does not wait for it. Sends nothing anywhere.
void PrepareProxyRoutes();

// The proxy lookups of one Start, redirect after redirect. They share one
// bound, the longest a lookup may take (kLongestLookupSeconds), so that no
// chain of hops multiplies it; once a lookup has been given up, the Start's
// later hops go direct without asking again, as the first did.
class ProxyLookups {
 public:
  ProxyLookups();

  // The routes the system's settings give for url, in the order they are to
  // be tried; entries libcurl cannot use are left out. Never empty: direct
  // when the settings name nothing usable, or when the lookup was given up
  // (ResolverProcess.h).
  std::vector<ProxyRoute> RoutesFor(const std::string& url);

 private:
  std::chrono::steady_clock::time_point deadline_;
  bool givenUp_ = false;
};
