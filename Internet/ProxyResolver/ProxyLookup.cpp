#include "ProxyLookup.h"

#include <curl/curl.h>

#include <variant>

#include "HostExceptions.h"
#include "HostQueries.h"
#include "PacFetch.h"

namespace {

// Where WPAD looks, by the name "wpad" in the resolver's search domains.
constexpr char kWpadScript[] = "http://wpad/wpad.dat";

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

struct UrlHost {
  std::string host;  // an IPv6 address without its brackets
  long port = 0;
};

std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::optional<UrlHost> HostOf(const std::string& text) {
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                  CURLUE_OK)
    return std::nullopt;
  std::optional<std::string> host = Part(url.get(), CURLUPART_HOST);
  const std::optional<std::string> port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || host->empty()) return std::nullopt;
  if (host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  return UrlHost{std::move(*host), port ? std::atol(port->c_str()) : 0};
}

}  // namespace

ProxyLookup::ProxyLookup(PacScript::FatalHandler onScriptFatal)
    : onScriptFatal_(onScriptFatal),
      desktop_(CurrentSessionDesktop()),
      libproxy_(LibproxySources(desktop_)),
      settings_(OpenDesktopSettings(desktop_)) {}

LookupAnswer ProxyLookup::For(const std::string& url) {
  const ProxySetting setting = settings_->Current();
  if (setting.source == SettingsSource::Script) return FromScript(setting, url);
  return {libproxy_.EntriesFor(setting.source, url), std::nullopt};
}

LookupAnswer ProxyLookup::FromScript(const ProxySetting& setting, const std::string& url) {
  const std::optional<UrlHost> target = HostOf(url);
  if (!target || IsExemptHost(target->host, target->port, setting.exceptions)) return {};
  const std::string scriptUrl = setting.scriptUrl.empty() ? kWpadScript : setting.scriptUrl;
  if (scriptUrl_ != scriptUrl) {
    // A script that could not be fetched is not kept: the next lookup
    // tries again, as its server may have recovered.
    std::variant<std::string, LookupFailure> fetched = FetchPacScript(scriptUrl);
    if (const LookupFailure* failure = std::get_if<LookupFailure>(&fetched)) return {{}, *failure};
    script_.reset();
    script_ = PacScript::Load(std::get<std::string>(fetched), onScriptFatal_,
                              SystemHostQueries());
    scriptUrl_ = scriptUrl;
  }
  if (!script_) return {{}, LookupFailure::ScriptFailed};
  std::optional<std::vector<std::string>> entries = script_->Run(url, target->host);
  if (!entries) return {{}, LookupFailure::ScriptFailed};
  return {std::move(*entries), std::nullopt};
}
