#include <curl/curl.h>
#include <netdb.h>
#include <proxy.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "AsciiText.h"
#include "CurlUrl.h"
#include "ProxyRoute.h"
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

struct ProxyListDeleter {
  void operator()(char** list) const noexcept { px_proxy_factory_free_proxies(list); }
};

// The desktops of the GNOME family, as XDG_CURRENT_DESKTOP names them. They
// keep their proxy settings in GSettings, which libproxy reads only when it
// sees GNOME's old session marker or one of a few DESKTOP_SESSION values.
constexpr std::array<std::string_view, 8> kGnomeFamily = {
    "GNOME", "GNOME-Classic", "GNOME-Flashback", "Unity",
    "X-Cinnamon", "Cinnamon", "MATE", "Budgie"};

bool NamesGnomeFamilyDesktop(const char* currentDesktop) {
  if (!currentDesktop) return false;
  std::string_view rest(currentDesktop);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    if (std::find(kGnomeFamily.begin(), kGnomeFamily.end(), name) != kGnomeFamily.end())
      return true;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

// libproxy decides which of its settings readers to switch on while the
// factory is made, from the environment of that moment. The marker is set
// only for that moment, and only where the session has none of its own.
pxProxyFactory* MakeFactory() {
  constexpr char kGnomeMarker[] = "GNOME_DESKTOP_SESSION_ID";
  const bool markGnome =
      NamesGnomeFamilyDesktop(std::getenv("XDG_CURRENT_DESKTOP")) && !std::getenv(kGnomeMarker);
  if (markGnome) setenv(kGnomeMarker, "this-is-deprecated", 1);
  pxProxyFactory* factory = px_proxy_factory_new();
  if (markGnome) unsetenv(kGnomeMarker);
  return factory;
}

// One factory for the process, made on first use and never freed: freeing it
// unloads libproxy's modules, the PAC runner's JavaScript engine among them,
// while that engine's own threads may still be running its code.
pxProxyFactory* Factory() {
  static pxProxyFactory* const factory = MakeFactory();
  return factory;
}

}  // namespace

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
  route->host = AsciiLower(CurlUrlPart(url.get(), CURLUPART_HOST).value_or(""));
  if (route->host.empty()) return nullptr;
  const std::string port = CurlUrlPart(url.get(), CURLUPART_PORT).value_or("");
  route->port = port.empty() ? scheme->defaultPort : std::stol(port);
  route->speaksHttp = scheme->speaksHttp;
  return route;
}

bool ProxySettingsReadable() {
  const PhaseTimer timer(StartPhase::ProxySettings);
  return Factory() != nullptr;
}

void PrepareProxyRoutes() {
  Factory();
  // libproxy looks up each URL's scheme in the system's services database;
  // the C library loads that database's readers on the first lookup of the
  // process (most of libproxy's first answer, about 0.5 ms). Both names are
  // in every system's /etc/services.
  for (const char* scheme : {"http", "https"}) {
    servent entry{};
    servent* found = nullptr;
    std::array<char, 1024> text{};
    getservbyname_r(scheme, "tcp", &entry, text.data(), text.size(), &found);
  }
}

std::vector<ProxyRoute> ProxyRoutesFor(const std::string& url) {
  const PhaseTimer timer(StartPhase::ProxyRoutes);
  std::vector<ProxyRoute> routes;
  if (pxProxyFactory* factory = Factory()) {
    std::unique_ptr<char*, ProxyListDeleter> entries(
        px_proxy_factory_get_proxies(factory, url.c_str()));
    for (char** entry = entries.get(); entry && *entry; ++entry)
      if (std::unique_ptr<ProxyRoute> route = RouteFromEntry(*entry))
        routes.push_back(std::move(*route));
  }
  if (routes.empty()) routes.emplace_back();
  return routes;
}
