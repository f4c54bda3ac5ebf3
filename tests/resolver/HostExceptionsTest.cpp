// The hosts GNOME's ignore-hosts exempts from a proxy script: names,
// domains, addresses and networks, with or without a port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostExceptions.h"

namespace {

struct ExemptCase {
  const char* name;
  const char* host;
  long port;
  std::vector<std::string> exceptions;
  bool exempt;
};

class HostExceptions : public testing::TestWithParam<ExemptCase> {};

TEST_P(HostExceptions, ExemptAsGnomeMeansThem) {
  const ExemptCase& c = GetParam();
  EXPECT_EQ(IsExemptHost(c.host, c.port, c.exceptions), c.exempt);
}

// GNOME's default list.
const std::vector<std::string> kDefault = {"localhost", "127.0.0.0/8", "::1"};

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostExceptions,
    testing::Values(
        ExemptCase{"NoList", "localhost", 80, {}, false},
        ExemptCase{"DefaultLocalhost", "localhost", 80, kDefault, true},
        ExemptCase{"DefaultLoopbackAddress", "127.0.0.3", 8080, kDefault, true},
        ExemptCase{"DefaultIpv6Loopback", "::1", 80, kDefault, true},
        ExemptCase{"DefaultLeavesOthers", "example.com", 80, kDefault, false},
        ExemptCase{"NameIgnoresCase", "WWW.Example.COM", 80, {"www.example.com"}, true},
        ExemptCase{"NameCoversItsHosts", "www.example.com", 80, {"example.com"}, true},
        ExemptCase{"NameIsNotASuffixOfAnother", "notexample.com", 80, {"example.com"}, false},
        ExemptCase{"StarDomain", "a.b.example.com", 80, {"*.example.com"}, true},
        ExemptCase{"DotDomain", "a.example.com", 80, {".example.com"}, true},
        ExemptCase{"DotDomainOtherDomain", "a.example.org", 80, {".example.com"}, false},
        ExemptCase{"LocalIsAPlainName", "intranet", 80, {"<local>"}, true},
        ExemptCase{"LocalLeavesDottedNames", "intranet.example", 80, {"<local>"}, false},
        ExemptCase{"PortMatches", "example.com", 8080, {"example.com:8080"}, true},
        ExemptCase{"PortDiffers", "example.com", 80, {"example.com:8080"}, false},
        ExemptCase{"NetworkWithDottedMask", "10.1.2.3", 80, {"10.0.0.0/255.0.0.0"}, true},
        ExemptCase{"NetworkLeavesOthers", "11.1.2.3", 80, {"10.0.0.0/8"}, false},
        ExemptCase{"Ipv6Network", "fd00::5", 80, {"fd00::/8"}, true},
        ExemptCase{"Ipv6AddressWithPort", "::1", 8080, {"[::1]:8080"}, true},
        ExemptCase{"AddressWithPortDiffers", "10.0.0.1", 80, {"10.0.0.1:8080"}, false},
        // Nothing is looked up: a name does not match an address's network.
        ExemptCase{"NameNotLookedUp", "localhost", 80, {"127.0.0.0/8"}, false},
        ExemptCase{"Everything", "anything.example", 80, {"*"}, true},
        ExemptCase{"BrokenEntriesPassedOver", "example.com", 80, {"", ":80", "10.0.0.0/99"},
                   false}),
    [](const testing::TestParamInfo<ExemptCase>& info) { return std::string(info.param.name); });

}  // namespace
