// URLs taken apart with libcurl's parser.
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
inline std::optional<std::string> CurlUrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}
