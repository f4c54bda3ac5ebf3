#include "UrlCheck.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "AsciiText.h"
#include "CurlUrl.h"
#include "InternetErrors.h"

namespace {

constexpr std::array<std::string_view, 3> kSupportedSchemes = {"http", "https", "ftp"};
// Every scheme Windows' client knows, whether or not it fetches URLs of it.
constexpr std::array<std::string_view, 11> kKnownSchemes = {
    "ftp", "gopher", "http", "https", "file", "news",
    "mailto", "socks", "javascript", "vbscript", "res"};

template <std::size_t N>
bool IsOneOf(const std::array<std::string_view, N>& schemes, std::string_view scheme) {
  return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

// libcurl builds the request in a buffer of 1 MiB: a URL of half that
// leaves room for the headers, and is longer than any server takes.
constexpr std::size_t kLongestUrl = 512 * 1024;

bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme in front of the first colon: nullopt when the text there cannot
// be a scheme at all.
std::optional<std::string> SchemeOf(const std::string& url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!IsSchemeCharacter(url[i], i == 0)) return std::nullopt;
  return AsciiLower(url.substr(0, colon));
}

// Where the authority ("user@host:port") starts and ends; npos for both
// when the URL has none.
std::pair<std::size_t, std::size_t> AuthorityOf(const std::string& url) {
  const std::size_t slashes = url.find("//");
  if (slashes == std::string::npos) return {std::string::npos, std::string::npos};
  const std::size_t end = url.find_first_of("/?#", slashes + 2);
  return {slashes + 2, end == std::string::npos ? url.size() : end};
}

// Bytes beyond ASCII go out percent-encoded, as browsers send them, and so do
// blanks, as the Windows client sends them; the host is left to libcurl's own
// handling of international names.
std::string EscapeAfterAuthority(const std::string& url) {
  const std::size_t pathStart = AuthorityOf(url).second;
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if ((byte < 0x80 && byte != ' ') || pathStart == std::string::npos || i < pathStart) {
      out += url[i];
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

// Port 0 is the scheme's usual port, as it is for the Windows client's
// InternetConnect; libcurl would try to connect to port 0 itself.
std::string WithoutPortZero(std::string url) {
  const auto [start, end] = AuthorityOf(url);
  if (start == std::string::npos) return url;
  const std::string_view authority = std::string_view(url).substr(start, end - start);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return url;
  const std::string_view port = authority.substr(colon + 1);
  const bool afterHost = authority.find_first_of("]@", colon) == std::string_view::npos;
  // "h:8080:0" names two ports, not port 0 of "h:8080": left for libcurl to
  // refuse.
  const std::size_t hostStart = authority.rfind('@', colon) + 1;  // 0 without a user
  const std::string_view host = authority.substr(hostStart, colon - hostStart);
  const bool onePort = host.starts_with('[') ? host.ends_with(']')
                                             : host.find(':') == std::string_view::npos;
  if (afterHost && onePort && !port.empty() &&
      port.find_first_not_of('0') == std::string_view::npos)
    url.erase(start + colon, port.size() + 1);
  return url;
}

// libcurl lets "http:///path" through, with "path" as the host: the
// authority must come right after the "//" here. rest is what follows the
// scheme's colon.
bool StartsWithHost(std::string_view rest) {
  return rest.size() > 2 && rest.substr(0, 2) == "//" &&
         std::string_view("/?#@:").find(rest[2]) == std::string_view::npos;
}

bool HasAuthority(const std::string& url, std::size_t schemeLength) {
  return StartsWithHost(std::string_view(url).substr(schemeLength + 1));
}

bool HasHost(const std::string& url) {
  const CurlUrl parsed = CurlUrlParsed(url);
  const std::optional<std::string> host =
      parsed ? CurlUrlPart(parsed.get(), CURLUPART_HOST) : std::nullopt;
  return host && !host->empty();
}

}  // namespace

std::variant<CheckedUrl, DWORD> CheckUrl(const String& url) {
  // As the Windows client answers: no URL at all is a bad argument, not a
  // bad URL.
  if (url.empty()) return ERROR_INVALID_PARAMETER;
  if (std::any_of(url.begin(), url.end(), IsControl)) return ERROR_INTERNET_INVALID_URL;
  const std::string utf8 = WithoutPortZero(EscapeAfterAuthority(StringToUtf8(url)));
  if (utf8.find(':') == std::string::npos) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  const std::optional<std::string> scheme = SchemeOf(utf8);
  // Text before the colon that cannot be a scheme (leading blanks, say) is
  // no scheme the client knows.
  if (!scheme) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  if (!IsOneOf(kSupportedSchemes, *scheme)) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  if (utf8.size() > kLongestUrl || !HasAuthority(utf8, scheme->size()) || !HasHost(utf8))
    return ERROR_INTERNET_INVALID_URL;
  return CheckedUrl{utf8, *scheme};
}

bool NamesUser(const std::string& url) {
  const CurlUrl parsed = CurlUrlParsed(url);
  return parsed && CurlUrlPart(parsed.get(), CURLUPART_USER).has_value();
}

LocationKind KindOfLocation(const std::string& location) {
  const std::optional<std::string> scheme = SchemeOf(location);
  // "//host/path" keeps the scheme of the URL it answered.
  if (!scheme) {
    const bool namesAuthority = location.rfind("//", 0) == 0;
    return namesAuthority && !StartsWithHost(location) ? LocationKind::NoHost
                                                       : LocationKind::Relative;
  }
  if (!IsOneOf(kKnownSchemes, *scheme)) return LocationKind::UnknownScheme;
  if (*scheme != "http" && *scheme != "https") return LocationKind::OtherScheme;
  return HasAuthority(location, scheme->size()) ? LocationKind::Followed : LocationKind::NoHost;
}
