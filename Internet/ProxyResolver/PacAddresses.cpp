#include "PacAddresses.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <tuple>

#include "AsciiText.h"

namespace {

struct Address {
  int family = AF_UNSPEC;
  std::array<unsigned char, 16> bytes{};
  int bits = 0;  // 32 or 128
};

// An IPv6 address may come in brackets, as in a URL, and with its zone.
std::optional<Address> Parsed(std::string_view text) {
  text = Trim(text, kWhiteSpace);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  const std::string withoutZone(text.substr(0, text.find('%')));
  Address address;
  if (inet_pton(AF_INET, withoutZone.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET;
    address.bits = 32;
  } else if (inet_pton(AF_INET6, withoutZone.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET6;
    address.bits = 128;
  } else {
    return std::nullopt;
  }
  return address;
}

bool FirstBitsEqual(const Address& a, const Address& b, int bits) {
  for (int i = 0; i < bits; ++i) {
    const int bit = 7 - i % 8;
    if (((a.bytes[i / 8] >> bit) & 1) != ((b.bytes[i / 8] >> bit) & 1)) return false;
  }
  return true;
}

bool IsIpv6Loopback(const Address& address) {
  static const std::array<unsigned char, 16> loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
  return address.family == AF_INET6 && address.bytes == loopback;
}

bool Starts(const Address& address, std::initializer_list<unsigned char> bytes, int bits) {
  Address start;
  std::copy(bytes.begin(), bytes.end(), start.bytes.begin());
  return FirstBitsEqual(address, start, bits);
}

// RFC 6724's default policy table, for IPv6 destinations.
int Precedence(const Address& address) {
  if (address.family == AF_INET) return 35;
  if (IsIpv6Loopback(address)) return 50;
  if (Starts(address, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96)) return 35;
  if (Starts(address, {0x20, 0x02}, 16)) return 30;
  if (Starts(address, {0x20, 0x01, 0, 0}, 32)) return 5;
  if (Starts(address, {0xfc}, 7)) return 3;
  if (Starts(address, {}, 96) || Starts(address, {0xfe, 0xc0}, 10) ||
      Starts(address, {0x3f, 0xfe}, 16))
    return 1;
  return 40;
}

// RFC 6724's scopes: 2 link-local (loopback too), 5 site-local, 14 global.
int Scope(const Address& address) {
  if (address.family == AF_INET) {
    const bool loopback = address.bytes[0] == 127;
    const bool linkLocal = address.bytes[0] == 169 && address.bytes[1] == 254;
    return loopback || linkLocal ? 2 : 14;
  }
  if (address.bytes[0] == 0xff) return address.bytes[1] & 0x0f;
  if (Starts(address, {0xfe, 0x80}, 10) || IsIpv6Loopback(address)) return 2;
  if (Starts(address, {0xfe, 0xc0}, 10)) return 5;
  return 14;
}

auto SortKey(const Address& address) {
  return std::make_tuple(address.family == AF_INET6 ? 0 : 1, -Precedence(address),
                         Scope(address), address.bytes);
}

}  // namespace

bool IsAddress(std::string_view text) { return Parsed(text).has_value(); }

bool AddressInPrefix(std::string_view address, std::string_view prefix) {
  const std::size_t slash = prefix.find('/');
  const std::optional<Address> candidate = Parsed(address);
  const std::optional<Address> network =
      slash == std::string_view::npos ? std::nullopt : Parsed(prefix.substr(0, slash));
  if (!candidate || !network || candidate->family != network->family) return false;
  const std::string_view length = Trim(prefix.substr(slash + 1), kWhiteSpace);
  int bits = -1;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bits);
  if (error != std::errc() || end != length.data() + length.size() || bits < 0 ||
      bits > network->bits)
    return false;
  return FirstBitsEqual(*candidate, *network, bits);
}

std::vector<std::string_view> ListEntries(std::string_view list) {
  std::vector<std::string_view> entries;
  while (!list.empty()) {
    const std::size_t separator = list.find(';');
    const std::string_view entry = Trim(list.substr(0, separator), kWhiteSpace);
    if (!entry.empty()) entries.push_back(entry);
    list = separator == std::string_view::npos ? std::string_view() : list.substr(separator + 1);
  }
  return entries;
}

std::optional<std::string> SortedAddressList(std::string_view list) {
  std::vector<std::pair<Address, std::string_view>> entries;
  for (const std::string_view entry : ListEntries(list)) {
    const std::optional<Address> address = Parsed(entry);
    if (!address) return std::nullopt;
    entries.emplace_back(*address, entry);
  }
  if (entries.empty()) return std::nullopt;
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return SortKey(a.first) < SortKey(b.first);
  });
  std::string sorted;
  for (const auto& [address, text] : entries) {
    if (!sorted.empty()) sorted += ';';
    sorted += text;
  }
  return sorted;
}

std::string Ipv6FirstList(const std::vector<std::string>& addresses) {
  std::vector<std::string> ordered = addresses;
  std::stable_partition(ordered.begin(), ordered.end(), [](const std::string& address) {
    return address.find(':') != std::string::npos;
  });
  std::string list;
  for (const std::string& address : ordered) {
    if (!list.empty()) list += ';';
    list += address;
  }
  return list;
}
