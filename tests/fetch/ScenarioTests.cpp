// Every row of the scenario table, fetched by the real window through the
// real internet client from the test server. Rows through the proxy that
// asks for a sign-in run in tests/proxy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>

#include "HandleRegistry.h"
#include "ProxyEnvironment.h"
#include "Scenarios.h"
#include "LocalServers.h"
#include "Trace.h"
#include "TransferSettings.h"
#include "Window.h"

namespace {

// The rows without the signing-in proxy that need, or do not need, to be
// offline.
std::vector<Scenario> Rows(bool offline) {
  try {
    std::vector<Scenario> rows;
    for (Scenario& row : LoadScenarios(TAVREL_SCENARIOS, "linux"))
      if (row.proxy != kSigningInProxy && row.offline == offline)
        rows.push_back(std::move(row));
    return rows;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    std::abort();
  }
}

bool Uses(const std::string& text, const std::string& placeholder) {
  return text.find("{" + placeholder + "}") != std::string::npos;
}

std::vector<std::string> AgentsOf(const std::vector<std::vector<std::string>>& requests) {
  std::vector<std::string> agents;
  for (const auto& request : requests)
    for (const std::string& line : request)
      if (line.rfind("User-Agent: ", 0) == 0) agents.push_back(line.substr(12));
  return agents;
}

// Where the system's settings send every URL: libproxy reads these when
// there is no desktop to ask.
class FetchScenario : public testing::TestWithParam<Scenario> {
 protected:
  // One of each server for all rows, each only once a row needs it.
  TestServer& Plain() {
    static TestServer server;
    return server;
  }
  const TestCertificates& Certificates() {
    static TestCertificates certificates;
    return certificates;
  }
  TestServer& Tls(const std::string& certificate) {
    static std::map<std::string, std::unique_ptr<TestServer>> servers;
    std::unique_ptr<TestServer>& server = servers[certificate];
    if (!server) server = std::make_unique<TestServer>(Identity(certificate));
    return *server;
  }
  const std::string& DroppingProxy() {
    static ServerProcess proxy(TAVREL_DROPPING_PROXY, {});
    static const std::string url = proxy.Url();
    return url;
  }
  const std::string& SpoofingProxy() {
    static ServerProcess proxy(TAVREL_DROPPING_PROXY, {"--spoofing"});
    static const std::string url = proxy.Url();
    return url;
  }

  void TearDown() override {
    UseNoProxy();
    SetTimeoutsForTesting(0);
    SetCertificateAuthorityFileForTesting("");
  }

 private:
  ServerIdentity Identity(const std::string& certificate) {
    const TestCertificates& made = Certificates();
    if (certificate == "valid") return made.Valid();
    if (certificate == "expired") return made.Expired();
    if (certificate == "other name") return made.OtherName();
    if (certificate == "self-signed") return made.SelfSigned();
    throw std::invalid_argument("unknown certificate \"" + certificate + "\"");
  }
};

TEST_P(FetchScenario, LeavesItsTrace) {
  const Scenario& row = GetParam();
  if (row.offline && !OnlyLoopback())
    GTEST_SKIP() << "run only where no name can be looked up: under unshare -n";

  const bool usesTls = Uses(row.url, "tls server");
  TestServer& server = usesTls ? Tls(row.certificate) : Plain();
  ClosedPort closedPort;
  // Through a proxy, the origin by name: loopback never goes through one.
  const auto reached = [&](const std::string& origin) {
    return row.proxy ? ByName(origin) : origin;
  };
  const std::map<std::string, std::string> places = {
      {"server", reached(Plain().Origin())},
      {"loopback server", Plain().Origin()},
      {"port", Plain().Origin().substr(Plain().Origin().rfind(':') + 1)},
      {"tls server", usesTls ? reached(server.Origin()) : ""},
      {"closed port", std::to_string(closedPort.Number())},
      {"dropping proxy", row.proxy && Uses(*row.proxy, "dropping proxy") ? DroppingProxy() : ""},
      {"spoofing proxy", row.proxy && Uses(*row.proxy, "spoofing proxy") ? SpoofingProxy() : ""}};
  const std::string url = Fill(row.url, places);
  if (row.proxy) UseProxy(Fill(*row.proxy, places));
  if (row.timeoutMs) SetTimeoutsForTesting(static_cast<unsigned>(*row.timeoutMs));
  if (usesTls && row.trustTestCa)
    SetCertificateAuthorityFileForTesting(Certificates().Authority());
  const std::size_t requestsBefore = server.Requests().size();

  Start(Utf8ToString(url));

  EXPECT_EQ(LogLines(), WithSystemText(row.trace)) << "URL: " << url;
  auto requests = server.Requests();
  requests.erase(requests.begin(), requests.begin() + requestsBefore);
  EXPECT_EQ(AgentsOf(requests), std::vector<std::string>(requests.size(), "M7"));
  EXPECT_EQ(LiveHandleCount(), 0u);
}

std::string NameOf(const testing::TestParamInfo<Scenario>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Connected, FetchScenario, testing::ValuesIn(Rows(false)), NameOf);
INSTANTIATE_TEST_SUITE_P(Offline, FetchScenario, testing::ValuesIn(Rows(true)), NameOf);

}  // namespace
