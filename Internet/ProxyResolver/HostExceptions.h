// The hosts a desktop's settings exempt from the proxy, as GNOME writes them
// in ignore-hosts: "localhost", "*.example.com" or ".example.com" (a domain's
// hosts), "example.com" (it and its hosts), "<local>" (names without a dot),
// "127.0.0.0/8", "10.0.0.0/255.0.0.0", "::1", "*" (every host); any of them
// with ":port" for that port alone. Addresses and networks match only a
// URL that names its host by address: nothing is looked up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// host as the URL names it (an IPv6 address without its brackets), port the
// URL's, its scheme's default when it names none.
bool IsExemptHost(std::string_view host, long port, const std::vector<std::string>& exceptions);
