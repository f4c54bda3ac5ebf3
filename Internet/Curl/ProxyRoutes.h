// Which proxy, if any, a request goes through, as the system's settings say.
#pragma once

#include <string>
#include <vector>

struct ProxyRoute {
  std::string proxy;  // for libcurl as the settings give it; empty: direct
  std::string host;
  long port = 0;  // explicit, so libcurl and the credential store agree
  bool speaksHttp = false;  // an http:// or https:// proxy

  bool Direct() const { return proxy.empty(); }
  // Identifies the proxy for its credentials.
  std::string Key() const { return host + ":" + std::to_string(port); }
};

// Whether the system's proxy settings can be read at all: the proxy
// resolver, which reads them, is there.
bool ProxySettingsReadable();

// Starts the proxy resolver, without asking for any URL's proxy, so that the
// first answer does not wait for it. Sends nothing anywhere.
void PrepareProxyRoutes();

// The routes the system's settings give for url, in the order they are to
// be tried; entries libcurl cannot use are left out. Never empty: direct
// when the settings name nothing usable, or when the lookup was given up
// (ResolverProcess.h).
std::vector<ProxyRoute> ProxyRoutesFor(const std::string& url);
