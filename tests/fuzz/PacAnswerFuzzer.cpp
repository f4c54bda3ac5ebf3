// Any text as a proxy script's answer: every route it gives is one the
// client takes (libcurl parses it with the host and port given), there are
// at most kMostRouteEntries of them, and they are the first usable entries
// of the answer, each read as it is read alone.
#include <curl/curl.h>

#include <array>
#include <memory>
#include <string>

#include "CurlUrl.h"
#include "FuzzInput.h"
#include "PacAnswer.h"
#include "ResolverProtocol.h"

namespace {

// As the client reads a route entry (ProxyRoutes.cpp): a scheme it knows,
// a URL libcurl parses, a host.
bool ClientTakes(const std::string& route) {
  if (route == "direct://") return true;
  constexpr std::array<std::string_view, 5> kSchemes = {"http://", "https://", "socks://",
                                                        "socks4://", "socks5://"};
  bool known = false;
  for (std::string_view scheme : kSchemes) known = known || route.starts_with(scheme);
  if (!known) return false;
  const CurlUrl url(curl_url());
  if (curl_url_set(url.get(), CURLUPART_URL, route.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  // The port as given, though libcurl writes "01" as "1".
  const std::string port = CurlUrlPart(url.get(), CURLUPART_PORT).value_or("");
  const std::string given = route.substr(route.rfind(':') + 1);
  return !CurlUrlPart(url.get(), CURLUPART_HOST).value_or("").empty() && !port.empty() &&
         std::stol(port) == std::stol(given);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer = InputText(data, size);
  const std::vector<std::string> routes = RouteEntriesFromPacAnswer(answer);
  Expect(routes.size() <= kMostRouteEntries, "at most kMostRouteEntries routes");
  for (const std::string& route : routes) {
    Expect(route.size() + kRouteLine.size() < kLongestAnswerLine, "a route fits the answer's line");
    Expect(ClientTakes(route), "every route is one the client takes");
  }
  std::vector<std::string> oneByOne;
  for (std::string_view rest = answer; !rest.empty() && oneByOne.size() < kMostRouteEntries;) {
    const std::size_t separator = rest.find(';');
    for (std::string& route : RouteEntriesFromPacAnswer(rest.substr(0, separator)))
      oneByOne.push_back(std::move(route));
    rest.remove_prefix(separator == std::string_view::npos ? rest.size() : separator + 1);
  }
  Expect(routes == oneByOne, "the routes are the first usable entries, each read alone");
  return 0;
}
