// URLs taken apart with libcurl's parser: the owner of a CURLU and the
// reader of its parts, for the client and the proxy resolver alike.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A part of url as text; nullopt when the URL has none.
inline std::optional<std::string> CurlUrlPart(CURLU* url, CURLUPart part,
                                              unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// text parsed with setFlags (curl_url_set's); null for a URL libcurl cannot
// take apart, or when there is no memory for it.
inline CurlUrl CurlUrlParsed(const std::string& text, unsigned int setFlags = 0) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), setFlags) != CURLUE_OK)
    return nullptr;
  return url;
}

// Where a URL goes: its scheme, host and port (the one given, or the
// scheme's own).
struct UrlEndpoint {
  std::string scheme;
  std::string host;
  std::string port;
  bool portGiven = false;  // whether the URL names its port
};

// text's endpoint, read with libcurl's parser and setFlags
// (curl_url_set's); nullopt for a URL it cannot take apart.
inline std::optional<UrlEndpoint> CurlUrlEndpoint(const std::string& text,
                                                  unsigned int setFlags = 0) {
  const CurlUrl url = CurlUrlParsed(text, setFlags);
  if (!url) return std::nullopt;
  std::optional<std::string> scheme = CurlUrlPart(url.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = CurlUrlPart(url.get(), CURLUPART_HOST);
  std::optional<std::string> port = CurlUrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  const bool portGiven = CurlUrlPart(url.get(), CURLUPART_PORT).has_value();
  return UrlEndpoint{std::move(*scheme), std::move(*host), std::move(*port), portGiven};
}
