#include "HostExceptions.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "AsciiText.h"

namespace {

struct Exception {
  std::string_view host;  // a name, an address or a network
  std::optional<std::uint16_t> port;
};

// "[v6]:port", "name:port", "v4:port", or the entry alone (an IPv6 address
// has colons of its own).
Exception ParseException(std::string_view entry) {
  if (entry.size() > 1 && entry.front() == '[') {
    const std::size_t closing = entry.find(']');
    if (closing != std::string_view::npos) {
      const std::string_view rest = entry.substr(closing + 1);
      return {entry.substr(1, closing - 1),
              rest.size() > 1 && rest.front() == ':' ? PortNumber(rest.substr(1)) : std::nullopt};
    }
  }
  const std::size_t colon = entry.find(':');
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    if (const std::optional<std::uint16_t> port = PortNumber(entry.substr(colon + 1)))
      return {entry.substr(0, colon), port};
  }
  return {entry, std::nullopt};
}

// host is domain or one of its hosts.
bool InDomain(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (AsciiSameText(host, domain)) return true;
  return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
         AsciiSameText(host.substr(host.size() - domain.size()), domain);
}

bool NameMatches(std::string_view host, std::string_view pattern) {
  if (pattern == "<local>")
    return host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
  if (pattern.starts_with("*.")) return InDomain(host, pattern.substr(2));
  if (pattern.starts_with(".")) return InDomain(host, pattern.substr(1));
  return InDomain(host, pattern);
}

// An address as bytes, and how many of them there are (4 or 16).
struct Address {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t size = 0;
};

std::optional<Address> ParseAddress(std::string_view text) {
  const std::string copy(text);
  Address address;
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.size = 4;
  } else if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
    address.size = 16;
  } else {
    return std::nullopt;
  }
  return address;
}

// The mask after a network's '/': a prefix length or, for IPv4, an address.
std::optional<Address> ParseMask(std::string_view text, std::size_t size) {
  if (text.find('.') != std::string_view::npos) {
    std::optional<Address> mask = ParseAddress(text);
    return mask && mask->size == size ? mask : std::nullopt;
  }
  unsigned bits = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
  if (error != std::errc() || end != text.data() + text.size() || bits > size * 8)
    return std::nullopt;
  Address mask;
  mask.size = size;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned taken = bits > i * 8 ? std::min(8u, bits - static_cast<unsigned>(i * 8)) : 0;
    mask.bytes[i] = static_cast<std::uint8_t>(0xFF00u >> taken);
  }
  return mask;
}

bool AddressMatches(const Address& host, std::string_view pattern) {
  const std::size_t slash = pattern.find('/');
  const std::optional<Address> network = ParseAddress(pattern.substr(0, slash));
  if (!network || network->size != host.size) return false;
  Address mask;
  mask.size = host.size;
  mask.bytes.fill(0xFF);
  if (slash != std::string_view::npos) {
    const std::optional<Address> given = ParseMask(pattern.substr(slash + 1), host.size);
    if (!given) return false;
    mask = *given;
  }
  for (std::size_t i = 0; i < host.size; ++i)
    if ((host.bytes[i] & mask.bytes[i]) != (network->bytes[i] & mask.bytes[i])) return false;
  return true;
}

}  // namespace

bool IsExemptHost(std::string_view host, long port, const std::vector<std::string>& exceptions) {
  const std::optional<Address> address = ParseAddress(host);
  for (const std::string& entry : exceptions) {
    if (entry == "*") return true;
    const Exception exception = ParseException(entry);
    if (exception.host.empty() || (exception.port && *exception.port != port)) continue;
    if (address ? AddressMatches(*address, exception.host) || AsciiSameText(host, exception.host)
                : NameMatches(host, exception.host))
      return true;
  }
  return false;
}
