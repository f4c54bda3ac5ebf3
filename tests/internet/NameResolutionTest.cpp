// Names that do not resolve, for the server and for the proxy. These run only
// in a network namespace with nothing but loopback (CTest starts them so), so
// that no lookup ever leaves the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Fetch.h"
#include "LocalServers.h"
#include "ProxyEnvironment.h"

namespace {

struct UnresolvedName {
  const char* name;
  const char* url;
  const char* proxy;  // nullptr: none
};

const UnresolvedName kNames[] = {
    {"Server", "http://tavrel-test.invalid/bytes/1", nullptr},
    {"Proxy", "http://origin.test:9/bytes/1", "http://tavrel-proxy.invalid:3128"},
    {"ProxyForHttps", "https://origin.test:9/bytes/1", "http://tavrel-proxy.invalid:3128"},
};

void PrintTo(const UnresolvedName& name, std::ostream* out) { *out << name.name; }

class NameResolution : public testing::TestWithParam<UnresolvedName> {
 protected:
  void SetUp() override {
    if (!OnlyLoopback()) GTEST_SKIP() << "needs a network namespace with only loopback";
  }
  void TearDown() override { UseNoProxy(); }
};

TEST_P(NameResolution, FailsTheOpen) {
  if (const char* proxy = GetParam().proxy) UseProxy(proxy);
  EXPECT_EQ(Fetch(GetParam().url).openError, ERROR_INTERNET_NAME_NOT_RESOLVED);
}

INSTANTIATE_TEST_SUITE_P(Offline, NameResolution, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
