#include "PacAnswer.h"

#include <arpa/inet.h>

#include <array>
#include <optional>

#include "AsciiText.h"
#include "ResolverProtocol.h"

namespace {

struct Keyword {
  std::string_view name;  // as the script writes it, in capitals
  std::string_view scheme;  // the route entry's; empty: direct
  std::string_view defaultPort;
};

constexpr std::array<Keyword, 7> kKeywords = {{
    {"PROXY", "http", "80"},
    {"HTTP", "http", "80"},
    {"HTTPS", "https", "443"},
    {"SOCKS", "socks", "1080"},
    {"SOCKS4", "socks4", "1080"},
    {"SOCKS5", "socks5", "1080"},
    {"DIRECT", "", ""},
}};

constexpr std::size_t kLongestHost = 253;

bool IsBlank(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

const Keyword* FindKeyword(std::string_view word) {
  for (const Keyword& keyword : kKeywords)
    if (AsciiSameText(word, keyword.name)) return &keyword;
  return nullptr;
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_';
}

// An address the client takes: its characters alone ("[1.2.3.4]") would
// make an entry that the client drops, after it took one of the first
// kMostRouteEntries places.
bool IsIpv6Address(std::string_view address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.size() >= text.size() || address.find('\0') != std::string_view::npos) return false;
  address.copy(text.data(), address.size());
  in6_addr parsed{};
  return inet_pton(AF_INET6, text.data(), &parsed) == 1;
}

// A name's labels are never empty, but one dot may end it (the root's).
// libcurl 8.22 refuses "." and "a..": such an entry would take a route's
// place and then be dropped by the client.
bool HasEmptyLabel(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return name.empty() || name.starts_with('.') || name.ends_with('.') ||
         name.find("..") != std::string_view::npos;
}

bool IsHost(std::string_view host) {
  if (host.empty() || host.size() > kLongestHost) return false;
  if (host.front() == '[')
    return host.size() >= 3 && host.back() == ']' && IsIpv6Address(host.substr(1, host.size() - 2));
  for (char c : host)
    if (!IsNameCharacter(c)) return false;
  return !HasEmptyLabel(host);
}

// "host:port", "host" or "[v6]:port" as host and port; nullopt when it is
// not one.
std::optional<std::pair<std::string_view, std::string_view>> HostAndPort(
    std::string_view server, std::string_view defaultPort) {
  const std::size_t closing = server.front() == '[' ? server.find(']') : 0;
  if (closing == std::string_view::npos) return std::nullopt;
  const std::size_t colon = server.find(':', closing);
  const std::string_view host = server.substr(0, colon);
  const std::string_view port =
      colon == std::string_view::npos ? defaultPort : server.substr(colon + 1);
  if (!IsHost(host) || !PortNumber(port)) return std::nullopt;
  return std::make_pair(host, port);
}

// The route entry for one entry of the answer, or nullopt.
std::optional<std::string> RouteEntry(std::string_view entry) {
  std::size_t blank = 0;
  while (blank < entry.size() && !IsBlank(entry[blank])) ++blank;
  const Keyword* keyword = FindKeyword(entry.substr(0, blank));
  if (!keyword) return std::nullopt;
  const std::string_view server = Trim(entry.substr(blank), kWhiteSpace);
  if (keyword->scheme.empty())
    return server.empty() ? std::optional<std::string>("direct://") : std::nullopt;
  if (server.empty()) return std::nullopt;
  for (char c : server)
    if (IsBlank(c)) return std::nullopt;
  const auto hostAndPort = HostAndPort(server, keyword->defaultPort);
  if (!hostAndPort) return std::nullopt;
  std::string route(keyword->scheme);
  route.append("://").append(hostAndPort->first).append(":").append(hostAndPort->second);
  return route;
}

}  // namespace

std::vector<std::string> RouteEntriesFromPacAnswer(std::string_view answer) {
  std::vector<std::string> routes;
  while (!answer.empty() && routes.size() < kMostRouteEntries) {
    const std::size_t separator = answer.find(';');
    const std::string_view entry = Trim(answer.substr(0, separator), kWhiteSpace);
    answer = separator == std::string_view::npos ? std::string_view() : answer.substr(separator + 1);
    if (std::optional<std::string> route = RouteEntry(entry)) routes.push_back(std::move(*route));
  }
  return routes;
}
