// IPv4 and IPv6 addresses as the IPv6-aware script functions read them:
// isInNetEx's prefixes and sortIpAddressList's order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether address (IPv4 or IPv6 text; an IPv6 zone such as "%eth0" is left
// out) lies in prefix ("10.0.0.0/8", "2001:db8::/32"). False when either is
// not well formed or their families differ.
bool AddressInPrefix(std::string_view address, std::string_view prefix);

// Whether text is an IPv4 or IPv6 address, not a name.
bool IsAddress(std::string_view text);

// The ';'-separated addresses of list, IPv6 before IPv4, each family in the
// order RFC 6724 prefers destinations by the rules that need nothing of
// this machine (precedence, then the smaller scope), then by value; each as
// it was written, without the blanks around it. nullopt when an entry is
// not an address, or there is none.
std::optional<std::string> SortedAddressList(std::string_view list);

// addresses with the IPv6 ones first, each family in its own order, joined
// by ';' as the IPv6-aware functions answer.
std::string Ipv6FirstList(const std::vector<std::string>& addresses);

// The entries of a ';'-separated list, without the blanks around them; no
// empty ones.
std::vector<std::string_view> ListEntries(std::string_view list);
