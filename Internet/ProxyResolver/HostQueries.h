// What a proxy script may ask of the system: the addresses of a name, and
// this machine's own. The script's functions ask only through this, so that
// the script can run where it has no network and be answered from outside.
#pragma once
#include <string>
#include <string_view>
#include <vector>

class HostQueries {
 public:
  virtual ~HostQueries() = default;
  // Every address the name has, as text, in the resolver's order; family is
  // AF_INET, AF_INET6 or AF_UNSPEC. Empty when it has none.
  virtual std::vector<std::string> AddressesOf(std::string_view name, int family) = 0;
  // The machine's own addresses of family (AF_INET, AF_INET6 or AF_UNSPEC),
  // the one its packets to the world leave from first. Empty when none.
  virtual std::vector<std::string> OwnAddresses(int family) = 0;
};

// The answers of this process's own system (getaddrinfo, getifaddrs).
HostQueries& SystemHostQueries();
