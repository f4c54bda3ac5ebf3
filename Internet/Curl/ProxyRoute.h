// Which proxy, if any, a request goes through, as the system's settings say.
#pragma once

#include <memory>
#include <string>

struct ProxyRoute {
  std::string proxy;  // for libcurl as the settings give it; empty: direct
  std::string host;
  long port = 0;  // explicit, so libcurl and the credential store agree
  bool speaksHttp = false;  // an http:// or https:// proxy

  bool Direct() const { return proxy.empty(); }
  // Identifies the proxy for its credentials.
  std::string Key() const { return host + ":" + std::to_string(port); }
};

struct pxProxyFactory_;

// Asks libproxy for each URL's proxy. One per session.
class ProxyResolver {
 public:
  ProxyResolver();
  ~ProxyResolver();
  ProxyResolver(const ProxyResolver&) = delete;
  ProxyResolver& operator=(const ProxyResolver&) = delete;

  bool Ready() const { return factory_ != nullptr; }
  // The first entry libcurl can use; direct when there is none.
  ProxyRoute RouteFor(const std::string& url) const;

 private:
  pxProxyFactory_* factory_;
};

// The route for one entry of libproxy's answer ("direct://",
// "http://host:port", "socks5://host"...), or nullptr when libcurl cannot use
// it.
std::unique_ptr<ProxyRoute> RouteFromEntry(const std::string& entry);
