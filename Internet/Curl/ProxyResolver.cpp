#include <curl/curl.h>
#include <proxy.h>

#include <array>
#include <memory>
#include <string_view>

#include "ProxyRoute.h"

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

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

std::string Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct ProxyListDeleter {
  void operator()(char** list) const noexcept { px_proxy_factory_free_proxies(list); }
};

}  // namespace

std::unique_ptr<ProxyRoute> RouteFromEntry(const std::string& entry) {
  if (entry == "direct://") return std::make_unique<ProxyRoute>();
  const std::size_t separator = entry.find("://");
  if (separator == std::string::npos) return nullptr;
  const ProxyScheme* scheme = UsableScheme(entry.substr(0, separator));
  if (!scheme) return nullptr;

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, entry.c_str(),
                           CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  auto route = std::make_unique<ProxyRoute>();
  route->proxy = entry;
  route->host = Lower(Part(url.get(), CURLUPART_HOST));
  if (route->host.empty()) return nullptr;
  const std::string port = Part(url.get(), CURLUPART_PORT);
  route->port = port.empty() ? scheme->defaultPort : std::stol(port);
  route->speaksHttp = scheme->speaksHttp;
  return route;
}

ProxyResolver::ProxyResolver() : factory_(px_proxy_factory_new()) {}

ProxyResolver::~ProxyResolver() {
  if (factory_) px_proxy_factory_free(factory_);
}

ProxyRoute ProxyResolver::RouteFor(const std::string& url) const {
  std::unique_ptr<char*, ProxyListDeleter> entries(
      px_proxy_factory_get_proxies(factory_, url.c_str()));
  for (char** entry = entries.get(); entry && *entry; ++entry)
    if (std::unique_ptr<ProxyRoute> route = RouteFromEntry(*entry)) return *route;
  return ProxyRoute{};
}
