#include "UrlOpener.h"

#include <variant>
#include <vector>

#include "CurlUrl.h"
#include "TransferSettings.h"

namespace {

constexpr int kMostRedirects = 30;
// A redirect's body, read to its end when it is no longer than this and has
// arrived, so that the next hop can reuse the connection.
constexpr std::size_t kMostRedirectBodyDiscarded = 64 * 1024;

// Each entry of a proxy list gets its share of the connect timeout, so that
// a list of dead proxies keeps the window no longer than one alone does.
std::chrono::milliseconds EntryConnectTimeout(std::size_t entries) {
  return CurrentTransferSettings().connectTimeout / static_cast<long>(entries);
}

// A reply refused for want of a status line on a kept connection is asked
// for again on a new one, where such a reply is the body of a 200, as
// Windows' client reads it on any connection.
DWORD SendOnGoodConnection(const TransferRequest& request, const SendRequest& send,
                           std::unique_ptr<Transfer>& opened) {
  const DWORD error = send(request, opened);
  if (error != ERROR_HTTP_INVALID_SERVER_RESPONSE || !opened ||
      !opened->RefusedWithoutStatusLineOnKeptConnection())
    return error;
  TransferRequest again = request;
  again.newConnection = true;
  opened.reset();
  return send(std::move(again), opened);
}

DWORD OpenThroughProxies(const std::string& url, bool ftp, const std::string& userAgent,
                         ProxyLookups& lookups, const SendRequest& send,
                         std::unique_ptr<Transfer>& opened) {
  const std::vector<ProxyRoute> routes = lookups.RoutesFor(url);
  DWORD error = ERROR_INTERNET_CANNOT_CONNECT;
  for (const ProxyRoute& route : routes) {
    TransferRequest request;
    request.url = url;
    request.userAgent = userAgent;
    request.serverLogin = !ftp && NamesUser(url);
    request.route = route;
    // FTP through an HTTP proxy is HTTP between us and the proxy.
    request.http = !ftp || route.speaksHttp;
    request.connectTimeout = EntryConnectTimeout(routes.size());
    opened.reset();
    error = SendOnGoodConnection(request, send, opened);
    if (error == ERROR_SUCCESS || !opened || !Unreachable(opened->Failure())) return error;
  }
  return error;
}

// Where a redirect leads, resolved as libcurl resolves a Location itself;
// or the code that ends the open there: ERROR_SUCCESS when the redirect's
// own response is the answer. Only http and https are followed.
std::variant<std::string, DWORD> RedirectTarget(const std::string& from,
                                                const std::string& location) {
  switch (KindOfLocation(location)) {
    case LocationKind::UnknownScheme:
      return ERROR_SUCCESS;
    case LocationKind::OtherScheme:
      return ERROR_HTTP_REDIRECT_FAILED;
    case LocationKind::NoHost:
      return ERROR_INTERNET_INVALID_URL;
    case LocationKind::Relative:
    case LocationKind::Followed:
      break;
  }
  CurlUrl url(curl_url());
  if (!url) return ERROR_NOT_ENOUGH_MEMORY;
  if (curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return ERROR_HTTP_REDIRECT_FAILED;
  const std::optional<std::string> scheme = CurlUrlPart(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return ERROR_HTTP_REDIRECT_FAILED;
  const std::optional<std::string> host = CurlUrlPart(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return ERROR_INTERNET_INVALID_URL;
  std::optional<std::string> target = CurlUrlPart(url.get(), CURLUPART_URL);
  if (!target) return ERROR_HTTP_REDIRECT_FAILED;
  return std::move(*target);
}

// The statuses the Windows client follows a Location of; any other is the
// response itself.
bool IsFollowedRedirect(int status) {
  switch (status) {
    case 301: case 302: case 303: case 307: case 308:
      return true;
    default:
      return false;
  }
}

}  // namespace


DWORD OpenUrl(const CheckedUrl& target, const std::string& userAgent, const SendRequest& send,
              std::unique_ptr<Transfer>& opened) {
  std::string url = target.text;
  bool ftp = target.scheme == "ftp";
  ProxyLookups lookups;
  for (int redirects = 0;; ++redirects) {
    const DWORD error = OpenThroughProxies(url, ftp, userAgent, lookups, send, opened);
    if (error != ERROR_SUCCESS || !opened->IsHttp()) return error;
    const ResponseHead& head = opened->Head();
    const std::optional<std::string_view> location = head.Value("Location");
    if (!IsFollowedRedirect(head.Status()) || !location || location->empty())
      return ERROR_SUCCESS;
    // Every method the client sends is GET, which is also what a 303 asks for.
    std::variant<std::string, DWORD> next = RedirectTarget(url, std::string(*location));
    if (const DWORD* end = std::get_if<DWORD>(&next)) return *end;
    if (redirects == kMostRedirects) return ERROR_HTTP_REDIRECT_FAILED;
    url = std::move(std::get<std::string>(next));
    ftp = false;
    opened->DiscardBodyAtHand(kMostRedirectBodyDiscarded);
  }
}
