#include "ProxyLookup.h"

#include <variant>

#include "AsciiText.h"
#include "CurlUrl.h"
#include "HostExceptions.h"
#include "HostQueries.h"
#include "PacFetch.h"

namespace {

// Where WPAD looks, by the name "wpad" in the resolver's search domains.
constexpr char kWpadScript[] = "http://wpad/wpad.dat";

struct UrlHost {
  std::string host;  // an IPv6 address without its brackets
  long port = 0;
};

std::optional<UrlHost> HostOf(const std::string& text) {
  const CurlUrl url = CurlUrlParsed(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return std::nullopt;
  std::optional<std::string> host = CurlUrlPart(url.get(), CURLUPART_HOST);
  const std::optional<std::string> port =
      CurlUrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || host->empty()) return std::nullopt;
  if (host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  return UrlHost{std::move(*host), port ? PortNumber(*port).value_or(0) : 0};
}

bool Clear(CURLU* url, CURLUPart part) { return curl_url_set(url, part, nullptr, 0) == CURLUE_OK; }

}  // namespace

std::optional<std::string> UrlToldToScript(const std::string& text) {
  const CurlUrl url = CurlUrlParsed(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return std::nullopt;
  if (!Clear(url.get(), CURLUPART_USER) || !Clear(url.get(), CURLUPART_PASSWORD) ||
      !Clear(url.get(), CURLUPART_OPTIONS) || !Clear(url.get(), CURLUPART_FRAGMENT))
    return std::nullopt;
  const bool https = CurlUrlPart(url.get(), CURLUPART_SCHEME) == "https";
  if (https && (curl_url_set(url.get(), CURLUPART_PATH, "/", 0) != CURLUE_OK ||
                !Clear(url.get(), CURLUPART_QUERY)))
    return std::nullopt;
  return CurlUrlPart(url.get(), CURLUPART_URL, https ? CURLU_NO_DEFAULT_PORT : 0);
}

ProxyLookup::ProxyLookup()
    : desktop_(CurrentSessionDesktop()),
      libproxy_(LibproxySources(desktop_)),
      settings_(OpenDesktopSettings(desktop_)) {}

LookupAnswer ProxyLookup::For(const std::string& url) {
  const ProxySetting setting = settings_->Current();
  if (setting.source == SettingsSource::Script) return FromScript(setting, url);
  const AnswerScope scope =
      setting.source == SettingsSource::Environment ? EnvironmentAnswerScope() : setting.scope;
  return {libproxy_.EntriesFor(setting.source, url), std::nullopt, scope};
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
    // One that does not load stays unloaded: Run fails until another does.
    script_.Load(std::move(std::get<std::string>(fetched)));
    scriptUrl_ = scriptUrl;
  }
  const std::optional<std::string> told = UrlToldToScript(url);
  if (!told) return {{}, LookupFailure::ScriptFailed};
  std::optional<std::vector<std::string>> entries = script_.Run(*told, target->host);
  if (!entries) return {{}, LookupFailure::ScriptFailed};
  return {std::move(*entries), std::nullopt};
}
