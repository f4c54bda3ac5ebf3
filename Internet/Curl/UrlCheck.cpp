#include "UrlCheck.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "InternetApi.h"

namespace {

constexpr std::array<std::string_view, 3> kSupportedSchemes = {"http", "https", "ftp"};

bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// The scheme in front of the first colon: nullopt when the text there cannot
// be a scheme at all.
std::optional<std::string> SchemeOf(const std::string& url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!IsSchemeCharacter(url[i], i == 0)) return std::nullopt;
  return Lower(url.substr(0, colon));
}

// Bytes beyond ASCII go out percent-encoded, as browsers send them; the host
// is left to libcurl's own handling of international names.
std::string EscapeBeyondAscii(const std::string& url) {
  const std::size_t authority = url.find("//");
  const std::size_t pathStart =
      authority == std::string::npos ? 0 : url.find_first_of("/?#", authority + 2);
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (byte < 0x80 || pathStart == std::string::npos || i < pathStart) {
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

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// libcurl lets "http:///path" through, with "path" as the host: the
// authority must come right after the "//" here.
bool HasAuthority(const std::string& url, std::size_t schemeLength) {
  const std::string_view rest = std::string_view(url).substr(schemeLength + 1);
  return rest.size() > 2 && rest.substr(0, 2) == "//" &&
         std::string_view("/?#@:").find(rest[2]) == std::string_view::npos;
}

// A URL part as text; nullopt when the URL has none.
std::optional<std::string> Part(CURLU* parsed, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(parsed, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// libcurl takes port 0 and tries to connect there, where no server can
// listen: as invalid as port 65536, which it refuses.
bool HasHostAndUsablePort(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return false;
  const std::optional<std::string> host = Part(parsed.get(), CURLUPART_HOST);
  const std::optional<std::string> port = Part(parsed.get(), CURLUPART_PORT);
  const bool portZero = port && port->find_first_not_of('0') == std::string::npos;
  return host && !host->empty() && !portZero;
}

}  // namespace

std::variant<CheckedUrl, DWORD> CheckUrl(const String& url) {
  // As the Windows client answers: no URL at all is a bad argument, not a
  // bad URL.
  if (url.empty()) return ERROR_INVALID_PARAMETER;
  if (std::any_of(url.begin(), url.end(), IsControl)) return ERROR_INTERNET_INVALID_URL;
  const std::string utf8 = EscapeBeyondAscii(StringToUtf8(url));
  if (utf8.find(':') == std::string::npos) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  const std::optional<std::string> scheme = SchemeOf(utf8);
  // Text before the colon that cannot be a scheme (leading blanks, say) is
  // no scheme the client knows.
  if (!scheme) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  if (std::find(kSupportedSchemes.begin(), kSupportedSchemes.end(), *scheme) ==
      kSupportedSchemes.end())
    return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  if (!HasAuthority(utf8, scheme->size()) || !HasHostAndUsablePort(utf8))
    return ERROR_INTERNET_INVALID_URL;
  return CheckedUrl{utf8, *scheme};
}
