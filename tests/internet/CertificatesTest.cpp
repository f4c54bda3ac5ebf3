// HTTPS: which certificates are accepted, and the code for each refusal.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Fetch.h"
#include "HandleRegistry.h"
#include "LocalServers.h"
#include "TransferSettings.h"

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

// The certificates the client is told to trust.
enum class Trusted { TestAuthority, System, UnreadableFile };

struct CertificateCase {
  const char* name;
  Presented presented;
  Trusted trusted;
  DWORD openError;
};

const CertificateCase kCases[] = {
    {"Trusted", Presented::Valid, Trusted::TestAuthority, 0},
    {"AuthorityNotTrusted", Presented::Valid, Trusted::System, ERROR_INTERNET_INVALID_CA},
    {"AuthorityFileUnreadable", Presented::Valid, Trusted::UnreadableFile,
     ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {"Expired", Presented::Expired, Trusted::TestAuthority, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
    {"IssuedForAnotherName", Presented::OtherName, Trusted::TestAuthority,
     ERROR_INTERNET_SEC_CERT_CN_INVALID},
};

std::string AuthorityFile(Trusted trusted) {
  switch (trusted) {
    case Trusted::TestAuthority:
      return MadeCertificates().Authority();
    case Trusted::System:
      return "";
    case Trusted::UnreadableFile:
      return MadeCertificates().Authority() + ".missing";
  }
  return "";
}

void PrintTo(const CertificateCase& tested, std::ostream* out) { *out << tested.name; }

class Certificates : public testing::TestWithParam<CertificateCase> {
 protected:
  void TearDown() override { SetCertificateAuthorityFileForTesting(""); }
};

TEST_P(Certificates, DecideTheOpen) {
  const CertificateCase& tested = GetParam();
  SetCertificateAuthorityFileForTesting(AuthorityFile(tested.trusted));
  const FetchOutcome outcome = Fetch(TlsServer(tested.presented).Url("https") + "/bytes/100000");
  EXPECT_EQ(outcome.openError, tested.openError);
  if (tested.openError == 0) {
    EXPECT_EQ(outcome.status, 200u);
    EXPECT_TRUE(outcome.body == ServerPattern(100000));
  }
  EXPECT_EQ(LiveHandleCount(), 0u);
}

// The same server trusted, then not: the connection checked against the
// first set of certificates, kept open for the next request, must not serve
// a transfer that trusts another set.
TEST(TrustedCertificates, ChangedSetIsNeverServedAnOldConnection) {
  const std::string url = TlsServer(Presented::Valid).Url("https") + "/bytes/100000";
  SetCertificateAuthorityFileForTesting(AuthorityFile(Trusted::TestAuthority));
  EXPECT_EQ(Fetch(url).openError, 0u);
  SetCertificateAuthorityFileForTesting(AuthorityFile(Trusted::System));
  EXPECT_EQ(Fetch(url).openError, static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
  EXPECT_EQ(LiveHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Https, Certificates, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
