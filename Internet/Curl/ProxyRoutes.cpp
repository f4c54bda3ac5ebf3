#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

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

  const CurlUrl url = CurlUrlParsed(entry, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return nullptr;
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

// Whether host, as the URL names it, is this machine's loopback: the name
// localhost (with or without its final dot), an address of 127.0.0.0/8, or
// ::1 (written any way, or as IPv4 mapped onto IPv6).
bool IsLoopbackHost(std::string host) {
  host = AsciiLower(std::move(host));
  if (host == "localhost" || host == "localhost.") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Loopback is never sent to a proxy, whatever the settings, a script or the
// environment say, as Windows' client does: a proxy would reach its own
// loopback, not this machine's, and a script could reach this machine's
// local services through a proxy of its choosing.
bool IsLoopbackUrl(const std::string& text) {
  const CurlUrl url = CurlUrlParsed(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return false;
  const std::optional<std::string> host = CurlUrlPart(url.get(), CURLUPART_HOST);
  return host && IsLoopbackHost(*host);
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
  if (IsLoopbackUrl(url)) return {ProxyRoute()};
  std::vector<ProxyRoute> routes;
  const std::optional<std::vector<std::string>> entries =
      givenUp_ ? std::nullopt : ResolvedProxyEntries(url, deadline_);
  givenUp_ = !entries;
  for (const std::string& entry : entries.value_or(std::vector<std::string>()))
    if (std::unique_ptr<ProxyRoute> route = RouteFromEntry(entry)) routes.push_back(std::move(*route));
  if (routes.empty()) routes.emplace_back();
  return routes;
}
