#include "HostQueries.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace {

struct AddressListDeleter {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

struct InterfaceListDeleter {
  void operator()(ifaddrs* list) const noexcept { freeifaddrs(list); }
};

struct SocketCloser {
  int socket = -1;
  ~SocketCloser() {
    if (socket >= 0) close(socket);
  }
};

// An IPv4 or IPv6 address as text, an IPv6 link-local one with its zone
// (its interface, "fe80::1%eth0", where Windows writes the interface's
// number), as the IPv6-aware helpers give it; nullopt for other families.
// Numeric: no name is looked up.
std::optional<std::string> AddressText(const sockaddr* address) {
  socklen_t length = 0;
  if (address->sa_family == AF_INET)
    length = sizeof(sockaddr_in);
  else if (address->sa_family == AF_INET6)
    length = sizeof(sockaddr_in6);
  else
    return std::nullopt;
  std::array<char, NI_MAXHOST> text{};
  if (getnameinfo(address, length, text.data(), text.size(), nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return std::nullopt;
  return std::string(text.data());
}

void AddOnce(std::vector<std::string>& addresses, std::string address) {
  if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
    addresses.push_back(std::move(address));
}

// The address this machine's packets to the world of family would leave
// from: the route a connected datagram socket takes. Connecting one sends
// nothing.
std::optional<std::string> OutgoingAddress(int family) {
  const SocketCloser probe{socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (probe.socket < 0) return std::nullopt;
  sockaddr_storage world{};
  socklen_t worldLength = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&world);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(53);
    inet_pton(AF_INET, "198.51.100.1", &v4->sin_addr);  // a documentation address
    worldLength = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&world);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(53);
    inet_pton(AF_INET6, "2001:db8::1", &v6->sin6_addr);  // a documentation address
    worldLength = sizeof *v6;
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (connect(probe.socket, reinterpret_cast<const sockaddr*>(&world), worldLength) != 0 ||
      getsockname(probe.socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return std::nullopt;
  return AddressText(reinterpret_cast<const sockaddr*>(&local));
}

bool Wanted(int family, int wanted) { return wanted == AF_UNSPEC || family == wanted; }

// Loopback names this machine to nobody else. An IPv6 link-local address
// counts, with its zone: Windows' myIpAddressEx lists those too.
bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
  return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
}

void AddInterfaceAddresses(std::vector<std::string>& addresses, int family) {
  ifaddrs* found = nullptr;
  if (getifaddrs(&found) != 0) return;
  const std::unique_ptr<ifaddrs, InterfaceListDeleter> list(found);
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
    const int entryFamily = entry->ifa_addr->sa_family;
    if ((entryFamily != AF_INET && entryFamily != AF_INET6) || !Wanted(entryFamily, family) ||
        IsLoopback(entry->ifa_addr))
      continue;
    if (std::optional<std::string> text = AddressText(entry->ifa_addr))
      AddOnce(addresses, std::move(*text));
  }
}

class SystemQueries final : public HostQueries {
 public:
  std::vector<std::string> AddressesOf(std::string_view name, int family) override {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string terminated(name);
    std::vector<std::string> addresses;
    if (getaddrinfo(terminated.c_str(), nullptr, &hints, &found) != 0 || !found) return addresses;
    const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
      if (std::optional<std::string> text = AddressText(entry->ai_addr))
        AddOnce(addresses, std::move(*text));
    }
    return addresses;
  }

  std::vector<std::string> OwnAddresses(int family) override {
    std::vector<std::string> addresses;
    for (const int each : {AF_INET, AF_INET6}) {
      if (!Wanted(each, family)) continue;
      if (std::optional<std::string> outgoing = OutgoingAddress(each))
        AddOnce(addresses, std::move(*outgoing));
    }
    AddInterfaceAddresses(addresses, family);
    if (addresses.empty()) return AddressesOfThisMachinesName(family);
    return addresses;
  }

 private:
  // Where no interface but loopback is up, the name the machine gives itself.
  std::vector<std::string> AddressesOfThisMachinesName(int family) {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return AddressesOf(name.data(), family);
  }
};

}  // namespace

HostQueries& SystemHostQueries() {
  static SystemQueries queries;
  return queries;
}
