#include <curl/curl.h>

#include <array>
#include <memory>
#include <string_view>

#include "AsciiText.h"
#include "CurlUrl.h"
#include "ProxyRoutes.h"
#include "ResolverProcess.h"
#include "ResolverProtocol.h"
#include "StartTimings.h"

namespace {

struct ProxyScheme {
  std::string_view name;
  long defaultPort;
  bool speaksHttp;
};

constexpr std::array<ProxyScheme, 7> kUsableSchemes = {{
    {"http", 80, true},
    {"https", 443, true},
    {"socks", 1080, false},
    {"socks4", 1080, false},
    {"socks4a", 1080, false},
    {"socks5", 1080, false},
    {"socks5h", 1080, false},
}};

const ProxyScheme* UsableScheme(std::string_view name) {
  for (const ProxyScheme& scheme : kUsableSchemes)
    if (scheme.name == name) return &scheme;
  return nullptr;
}

// The route for one entry of the resolver's answer ("direct://",
// "http://host:port", "socks5://host"...), or nullptr when libcurl cannot use
// it.
std::unique_ptr<ProxyRoute> RouteFromEntry(const std::string& entry) {
  if (entry == "direct://") return std::make_unique<ProxyRoute>();
  const std::size_t separator = entry.find("://");
  if (separator == std::string::npos) return nullptr;
  const ProxyScheme* scheme = UsableScheme(entry.substr(0, separator));
  if (!scheme) return nullptr;

  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, entry.c_str(),
                           CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  auto route = std::make_unique<ProxyRoute>();
  route->proxy = entry;
  route->scheme = scheme->name;
  route->host = AsciiLower(CurlUrlPart(url.get(), CURLUPART_HOST).value_or(""));
  if (route->host.empty()) return nullptr;
  const std::string port = CurlUrlPart(url.get(), CURLUPART_PORT).value_or("");
  route->port = port.empty() ? scheme->defaultPort : std::stol(port);
  route->speaksHttp = scheme->speaksHttp;
  return route;
}

}  // namespace

bool ProxySettingsReadable() {
  const PhaseTimer timer(StartPhase::ProxySettings);
  return ProxyResolverFound();
}

void PrepareProxyRoutes() { StartProxyResolver(); }

ProxyLookups::ProxyLookups()
    : deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(kLongestLookupSeconds)) {}

std::vector<ProxyRoute> ProxyLookups::RoutesFor(const std::string& url) {
  const PhaseTimer timer(StartPhase::ProxyRoutes);
  std::vector<ProxyRoute> routes;
  const std::optional<std::vector<std::string>> entries =
      givenUp_ ? std::nullopt : ResolvedProxyEntries(url, deadline_);
  givenUp_ = !entries;
  for (const std::string& entry : entries.value_or(std::vector<std::string>()))
    if (std::unique_ptr<ProxyRoute> route = RouteFromEntry(entry)) routes.push_back(std::move(*route));
  if (routes.empty()) routes.emplace_back();
  return routes;
}
