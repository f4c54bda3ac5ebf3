// Every row of the scenario table, fetched by the real window through the
// real internet client from the test server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "CurlTesting.h"
#include "Scenarios.h"
#include "LocalServers.h"
#include "Trace.h"
#include "Window.h"

namespace {

// The rows without a proxy (tests/proxy runs those) that need, or do not
// need, to be offline.
std::vector<Scenario> Rows(bool offline) {
  try {
    std::vector<Scenario> rows;
    for (Scenario& row : LoadScenarios(TAVREL_SCENARIOS, "linux"))
      if (!row.proxy && row.offline == offline) rows.push_back(std::move(row));
    return rows;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    std::abort();
  }
}

std::vector<std::string> AgentsOf(const std::vector<std::vector<std::string>>& requests) {
  std::vector<std::string> agents;
  for (const auto& request : requests)
    for (const std::string& line : request)
      if (line.rfind("User-Agent: ", 0) == 0) agents.push_back(line.substr(12));
  return agents;
}

class FetchScenario : public testing::TestWithParam<Scenario> {
 protected:
  // One of each server for all rows; the TLS one only once a row needs it.
  TestServer& Plain() {
    static TestServer server;
    return server;
  }
  const TestCertificates& Certificates() {
    static TestCertificates certificates;
    return certificates;
  }
  TestServer& Tls() {
    static TestServer server(Certificates().Valid());
    return server;
  }

  void TearDown() override {
    SetTimeoutsForTesting(0);
    SetCertificateAuthorityFileForTesting("");
  }
};

TEST_P(FetchScenario, LeavesItsTrace) {
  const Scenario& row = GetParam();
  if (row.offline && !OnlyLoopback())
    GTEST_SKIP() << "run only where no name can be looked up: under unshare -n";

  const bool usesTls = row.url.find("{tls server}") != std::string::npos;
  TestServer& server = usesTls ? Tls() : Plain();
  ClosedPort closedPort;
  const std::string url = Fill(row.url, {{"server", Plain().Origin()},
                                         {"tls server", usesTls ? Tls().Origin() : ""},
                                         {"closed port", std::to_string(closedPort.Number())}});
  if (row.timeoutMs) SetTimeoutsForTesting(static_cast<unsigned>(*row.timeoutMs));
  if (usesTls && row.trustTestCa)
    SetCertificateAuthorityFileForTesting(Certificates().Authority());
  const std::size_t requestsBefore = server.Requests().size();

  Start(Utf8ToString(url));

  EXPECT_EQ(LogLines(), WithSystemText(row.trace)) << "URL: " << url;
  auto requests = server.Requests();
  requests.erase(requests.begin(), requests.begin() + requestsBefore);
  EXPECT_EQ(AgentsOf(requests), std::vector<std::string>(requests.size(), "M7"));
  EXPECT_EQ(LiveHandleCountForTesting(), 0u);
}

std::string NameOf(const testing::TestParamInfo<Scenario>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Connected, FetchScenario, testing::ValuesIn(Rows(false)), NameOf);
INSTANTIATE_TEST_SUITE_P(Offline, FetchScenario, testing::ValuesIn(Rows(true)), NameOf);

}  // namespace
