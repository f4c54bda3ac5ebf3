// HTTPS: which certificates are accepted, and the code for each refusal.
#include <gtest/gtest.h>

#include <memory>

#include "CurlTesting.h"
#include "Fetch.h"
#include "LocalServers.h"

namespace {

TestCertificates& MadeCertificates() {
  static TestCertificates certificates;
  return certificates;
}

enum class Presented { Valid, Expired, OtherName };

ServerProcess& TlsServer(Presented presented) {
  static std::unique_ptr<ServerProcess> servers[3];
  std::unique_ptr<ServerProcess>& server = servers[static_cast<int>(presented)];
  if (!server) {
    const TestCertificates& made = MadeCertificates();
    const ServerIdentity identity = presented == Presented::Valid     ? made.Valid()
                                    : presented == Presented::Expired ? made.Expired()
                                                                      : made.OtherName();
    server = std::make_unique<ServerProcess>(
        TestServerScript(),
        std::vector<std::string>{"--tls", identity.certificate, identity.key});
  }
  return *server;
}

struct CertificateCase {
  const char* name;
  Presented presented;
  bool trustTestAuthority;
  DWORD openError;
};

const CertificateCase kCases[] = {
    {"Trusted", Presented::Valid, true, 0},
    {"AuthorityNotTrusted", Presented::Valid, false, ERROR_INTERNET_INVALID_CA},
    {"Expired", Presented::Expired, true, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
    {"IssuedForAnotherName", Presented::OtherName, true, ERROR_INTERNET_SEC_CERT_CN_INVALID},
};

void PrintTo(const CertificateCase& tested, std::ostream* out) { *out << tested.name; }

class Certificates : public testing::TestWithParam<CertificateCase> {
 protected:
  void TearDown() override { SetCertificateAuthorityFileForTesting(""); }
};

TEST_P(Certificates, DecideTheOpen) {
  const CertificateCase& tested = GetParam();
  SetCertificateAuthorityFileForTesting(
      tested.trustTestAuthority ? MadeCertificates().Authority() : "");
  const FetchOutcome outcome = Fetch(TlsServer(tested.presented).Url("https") + "/bytes/100000");
  EXPECT_EQ(outcome.openError, tested.openError);
  if (tested.openError == 0) {
    EXPECT_EQ(outcome.status, 200u);
    EXPECT_TRUE(outcome.body == ServerPattern(100000));
  }
  EXPECT_EQ(LiveHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Https, Certificates, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
