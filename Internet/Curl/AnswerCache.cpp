#include "AnswerCache.h"

#include <curl/curl.h>

#include "AsciiText.h"
#include "CurlUrl.h"

namespace {

// No program run visits more; past it, the answers are asked again.
constexpr std::size_t kMostOriginsKept = 256;

// "scheme://host:port" of url, the port given or the scheme's own; nullopt
// for a URL libcurl cannot take apart.
std::optional<std::string> OriginOf(const std::string& text) {
  const std::optional<UrlEndpoint> endpoint = CurlUrlEndpoint(text, CURLU_NON_SUPPORT_SCHEME);
  if (!endpoint) return std::nullopt;
  return AsciiLower(endpoint->scheme) + "://" + AsciiLower(endpoint->host) + ":" + endpoint->port;
}

}  // namespace

const std::vector<std::string>* AnswerCache::Find(const std::string& url) const {
  if (forAll_) return &*forAll_;
  if (byOrigin_.empty()) return nullptr;
  const std::optional<std::string> origin = OriginOf(url);
  if (!origin) return nullptr;
  const auto kept = byOrigin_.find(*origin);
  return kept == byOrigin_.end() ? nullptr : &kept->second;
}

void AnswerCache::Keep(const std::string& url, AnswerScope scope,
                       const std::vector<std::string>& entries) {
  switch (scope) {
    case AnswerScope::ThisUrl:
      return;
    case AnswerScope::All:
      forAll_ = entries;
      return;
    case AnswerScope::Origin:
      break;
  }
  const std::optional<std::string> origin = OriginOf(url);
  if (!origin) return;
  if (byOrigin_.size() >= kMostOriginsKept) byOrigin_.clear();
  byOrigin_[*origin] = entries;
}

void AnswerCache::Clear() {
  forAll_.reset();
  byOrigin_.clear();
}
