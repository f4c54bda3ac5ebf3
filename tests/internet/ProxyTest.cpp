// Proxies from the system's settings, and signing in to one that asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <memory>

#include "Fetch.h"
#include "HandleRegistry.h"
#include "LocalServers.h"
#include "ProxyEnvironment.h"
#include "ProxyRoutes.h"
#include "ProxySignIn.h"
#include "TransferSettings.h"

namespace {

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "s3cret";
constexpr char kOtherUser[] = "bob";
constexpr char kOtherPassword[] = "hunter2";
constexpr char kRealm[] = "Tavrel test proxy";
const HWND kOwner = reinterpret_cast<HWND>(0x1234);

struct Origins {
  TempDir directory;
  std::string log = directory.File("requests");
  TestCertificates certificates;
  ServerProcess plain{TestServerScript(), {"--request-log", log}};
  ServerProcess tls{TestServerScript(),
                    {"--tls", certificates.Valid().certificate, certificates.Valid().key,
                     "--request-log", log}};
};

Origins& TheOrigins() {
  static Origins origins;
  return origins;
}

// A proxy that wants kUser's or kOtherUser's login, and logs what it is sent.
struct SigningInProxy {
  explicit SigningInProxy(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--user",     kUser,      "--password", kPassword,
                                          "--user",     kOtherUser, "--password", kOtherPassword,
                                          "--realm",    kRealm,     "--log",      log};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    process = std::make_unique<ServerProcess>(TAVREL_INTERNET_TESTS_DIR "/testproxy.py",
                                              arguments);
  }
  TempDir directory;
  std::string log = directory.File("requests");
  std::unique_ptr<ServerProcess> process;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The tests run for a plain server and for one behind TLS, which the proxy
// reaches through a CONNECT tunnel.
class ProxySignIn : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetCertificateAuthorityFileForTesting(TheOrigins().certificates.Authority());
    UseProxy(proxy_.process->Url());
    SetCredentialsPromptForTesting([this](HWND owner, const ProxyChallenge& challenge) {
      EXPECT_EQ(owner, kOwner);
      challenges_.push_back(challenge);
      std::optional<ProxyCredentials> answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      return answer;
    });
  }

  void TearDown() override {
    if (request_) InternetCloseHandle(request_);
    if (session_) InternetCloseHandle(session_);
    EXPECT_EQ(LiveHandleCount(), 0u);
    SetCredentialsPromptForTesting(nullptr);
    ForgetProxyCredentialsForTesting();
    SetCertificateAuthorityFileForTesting("");
    UseNoProxy();
  }

  bool Tunnelled() const { return GetParam(); }

  std::string OriginUrl(const std::string& path) const {
    return ByName(Tunnelled() ? TheOrigins().tls.Url("https") : TheOrigins().plain.Url()) + path;
  }

  DWORD OpenAndReadStatus(const std::string& path) {
    return OpenUrlAndReadStatus(OriginUrl(path));
  }

  // Opens the URL as the program does, on a fresh request handle; the
  // status it reads.
  DWORD OpenUrlAndReadStatus(const std::string& target) {
    if (!session_)
      session_ = InternetOpenW(u"M7", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (request_) InternetCloseHandle(request_);
    const String url = Utf8ToString(target);
    request_ = InternetOpenUrlW(session_, PWideChar(url), nullptr, 0, 0, 0);
    if (!request_) return 0;
    DWORD status = 0;
    DWORD length = sizeof status;
    HttpQueryInfoW(request_, HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, &status, &length,
                   nullptr);
    return status;
  }

  DWORD AskForCredentials() {
    LPVOID data = nullptr;
    return InternetErrorDlg(kOwner, request_, ERROR_INTERNET_INCORRECT_PASSWORD,
                            FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                            &data);
  }

  // The proxy refuses, the user signs in with the next answer, and the
  // request is sent again and read.
  void SignInAndFetch() {
    ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
    ASSERT_EQ(AskForCredentials(), ERROR_INTERNET_FORCE_RETRY);
    ASSERT_EQ(OpenAndReadStatus("/bytes/100"), 200u);
    EXPECT_EQ(ReadBody(), ServerPattern(100));
  }

  std::string ReadBody() {
    std::string body;
    std::array<char, 1024> buffer;
    DWORD read = 0;
    do {
      EXPECT_TRUE(InternetReadFile(request_, buffer.data(), buffer.size(), &read));
      body.append(buffer.data(), read);
    } while (read != 0);
    return body;
  }

  SigningInProxy proxy_;
  std::deque<ProxyCredentials> answers_;
  std::vector<ProxyChallenge> challenges_;
  HINTERNET session_ = nullptr;
  HINTERNET request_ = nullptr;
};

TEST_P(ProxySignIn, ProxyAnswerIsTheResponseUntilTheUserSignsIn) {
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  DWORD value = 0;
  DWORD length = sizeof value;
  DWORD index = 0;
  // libcurl drops the body of a refused CONNECT, so its length is not
  // offered either: the reader would take the missing bytes for a cut.
  EXPECT_EQ(HttpQueryInfoW(request_, HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH,
                           &value, &length, &index),
            !Tunnelled());
  EXPECT_EQ(value, Tunnelled() ? 0u : 27u) << "the proxy's own header";
  EXPECT_EQ(ReadBody(), Tunnelled() ? "" : "Proxy credentials required\n");

  EXPECT_EQ(AskForCredentials(), ERROR_CANCELLED);
  ASSERT_EQ(challenges_.size(), 1u);
  EXPECT_EQ(challenges_[0].proxyHost, u"127.0.0.1");
  EXPECT_EQ(challenges_[0].proxyPort, proxy_.process->Port());
  EXPECT_EQ(challenges_[0].realm, Utf8ToString(kRealm));
  EXPECT_EQ(challenges_[0].userName, u"");
  EXPECT_EQ(challenges_[0].unusableSchemes, u"");
  EXPECT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
}

// A proxy that asks only for a scheme the client cannot sign in with: the
// dialog is told which one, and asks for nothing. Each retry the user asks
// for sends the request again and brings the dialog back; only the user
// ends the attempts.
TEST_P(ProxySignIn, SchemeThatCannotBeUsedIsNamedAndTheUserEndsTheRetries) {
  SigningInProxy bearer({"--scheme", "Bearer"});
  UseProxy(bearer.process->Url());
  answers_ = {ProxyCredentials{}, ProxyCredentials{}};
  for (int retry = 0; retry < 2; ++retry) {
    ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
    ASSERT_EQ(AskForCredentials(), ERROR_INTERNET_FORCE_RETRY);
  }
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  EXPECT_EQ(AskForCredentials(), ERROR_CANCELLED);
  ASSERT_EQ(challenges_.size(), 3u);
  for (const ProxyChallenge& challenge : challenges_)
    EXPECT_EQ(challenge.unusableSchemes, u"Bearer");
  const std::string requests = ReadFile(bearer.log);
  EXPECT_FALSE(Contains(requests, "auth=wrong"));
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 3);
}

TEST_P(ProxySignIn, CredentialsGoToTheProxyOnly) {
  answers_ = {{Utf8ToString(kUser), Utf8ToString(kPassword)}};
  ASSERT_NO_FATAL_FAILURE(SignInAndFetch());
  // Later requests through the proxy need no new sign-in.
  ASSERT_EQ(OpenAndReadStatus("/bytes/7"), 200u);
  EXPECT_EQ(challenges_.size(), 1u);

  EXPECT_TRUE(Contains(ReadFile(proxy_.log), std::string("auth=") + kUser));
  const std::string originSaw = ReadFile(TheOrigins().log);
  EXPECT_FALSE(Contains(originSaw, "uthorization"));
  EXPECT_FALSE(Contains(originSaw, kPassword));
  EXPECT_FALSE(Contains(originSaw, "YWxpY2U6czNjcmV0"));  // Base64 of alice:s3cret
}

TEST_P(ProxySignIn, WrongPasswordAsksAgainWithTheUserName) {
  answers_ = {{Utf8ToString(kUser), u"wrong"}, {Utf8ToString(kUser), Utf8ToString(kPassword)}};
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  ASSERT_EQ(AskForCredentials(), ERROR_INTERNET_FORCE_RETRY);
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  ASSERT_EQ(AskForCredentials(), ERROR_INTERNET_FORCE_RETRY);
  ASSERT_EQ(challenges_.size(), 2u);
  EXPECT_EQ(challenges_[1].userName, Utf8ToString(kUser));
  EXPECT_EQ(OpenAndReadStatus("/bytes/100"), 200u);
}

TEST_P(ProxySignIn, AnotherProxyNeverGetsTheCredentials) {
  answers_ = {{Utf8ToString(kUser), Utf8ToString(kPassword)}};
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  ASSERT_EQ(AskForCredentials(), ERROR_INTERNET_FORCE_RETRY);
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), 200u);

  SigningInProxy other;
  UseProxy(other.process->Url());
  InternetCloseHandle(session_);
  session_ = nullptr;
  EXPECT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  EXPECT_FALSE(Contains(ReadFile(other.log), "auth=" + std::string(kUser)));
  EXPECT_TRUE(Contains(ReadFile(other.log), "auth=none"));
}

// A connection signed in to the proxy, kept for later requests, serves
// neither a request without the login (through a tunnel the proxy would see
// nothing of it) nor a direct one.
TEST_P(ProxySignIn, SignedInConnectionServesOnlyItsLoginAndProxy) {
  answers_ = {{Utf8ToString(kUser), Utf8ToString(kPassword)}};
  ASSERT_NO_FATAL_FAILURE(SignInAndFetch());

  ForgetProxyCredentialsForTesting();
  EXPECT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);

  UseNoProxy();
  const std::string proxySaw = ReadFile(proxy_.log);
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), 200u);
  EXPECT_EQ(ReadBody(), ServerPattern(100));
  EXPECT_EQ(ReadFile(proxy_.log), proxySaw);
}

// A connection kept for one login never carries another login's requests:
// a tunnel, once open, would show the proxy nothing of them. The proxy sees
// the other login sign in.
TEST_P(ProxySignIn, AnotherLoginSignsInOnAConnectionOfItsOwn) {
  answers_ = {{Utf8ToString(kUser), Utf8ToString(kPassword)}, {Utf8ToString(kOtherUser), Utf8ToString(kOtherPassword)}};
  ASSERT_NO_FATAL_FAILURE(SignInAndFetch());
  // The login's scheme is settled now; the next request's tunnel is kept.
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), 200u);
  EXPECT_EQ(ReadBody(), ServerPattern(100));
  if (Tunnelled()) {
    const std::string proxySaw = ReadFile(proxy_.log);
    ASSERT_EQ(OpenAndReadStatus("/bytes/100"), 200u);
    EXPECT_EQ(ReadBody(), ServerPattern(100));
    ASSERT_EQ(ReadFile(proxy_.log), proxySaw) << "the first login's tunnel is kept";
  }

  ForgetProxyCredentialsForTesting();
  ASSERT_NO_FATAL_FAILURE(SignInAndFetch());
  EXPECT_TRUE(Contains(ReadFile(proxy_.log), "auth=" + std::string(kOtherUser)));
}

// The redirect's second hop goes to the https proxy, which never gets the
// login given for the http one.
TEST_P(ProxySignIn, RedirectToAnotherProxyTakesNoLoginAlong) {
  answers_ = {{Utf8ToString(kUser), Utf8ToString(kPassword)}};
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  ASSERT_EQ(AskForCredentials(), ERROR_INTERNET_FORCE_RETRY);
  SigningInProxy other;
  setenv("https_proxy", other.process->Url().c_str(), 1);
  const std::string secure = ByName(TheOrigins().tls.Url("https")) + "/bytes/100";
  EXPECT_EQ(OpenUrlAndReadStatus(ByName(TheOrigins().plain.Url()) + "/moved/302/0?to=" + secure),
            HTTP_STATUS_PROXY_AUTH_REQ);
  EXPECT_TRUE(Contains(ReadFile(proxy_.log), "auth=" + std::string(kUser)));
  EXPECT_TRUE(Contains(ReadFile(other.log), "auth=none"));
  EXPECT_FALSE(Contains(ReadFile(other.log), "auth=" + std::string(kUser)));
  EXPECT_EQ(challenges_.size(), 1u);
}

// A login given to an http proxy is that proxy's: an https proxy answering
// at its address later is another, which gets nothing until the user
// answers its own request.
TEST_P(ProxySignIn, HttpsProxyAtTheSameAddressGetsNoLoginUnasked) {
  answers_ = {{Utf8ToString(kUser), Utf8ToString(kPassword)}};
  auto plain = std::make_unique<SigningInProxy>();
  const std::string port = std::to_string(plain->process->Port());
  UseProxy(plain->process->Url());
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  ASSERT_EQ(AskForCredentials(), ERROR_INTERNET_FORCE_RETRY);
  ASSERT_EQ(OpenAndReadStatus("/bytes/100"), 200u);
  plain.reset();

  const ServerIdentity identity = TheOrigins().certificates.Valid();
  SigningInProxy secure({"--tls", identity.certificate, identity.key, "--port", port});
  UseProxy(secure.process->Url("https"));
  EXPECT_EQ(OpenAndReadStatus("/bytes/100"), HTTP_STATUS_PROXY_AUTH_REQ);
  EXPECT_TRUE(Contains(ReadFile(secure.log), "auth=none"));
  EXPECT_FALSE(Contains(ReadFile(secure.log), "auth=" + std::string(kUser)));
  EXPECT_EQ(challenges_.size(), 1u);
}

TEST_P(ProxySignIn, ProxyThatCannotBeReachedFailsTheOpen) {
  const ClosedPort closed;
  UseProxy("http://127.0.0.1:" + std::to_string(closed.Number()));
  EXPECT_EQ(OpenAndReadStatus("/bytes/100"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
}

// A proxy's reply with no status line is the body of a 200, as a server's
// is; to a tunnel's CONNECT it is no answer.
TEST_P(ProxySignIn, ProxyAnsweringWithoutStatusLine) {
  SigningInProxy garbage({"--garbage"});
  UseProxy(garbage.process->Url());
  if (Tunnelled()) {
    EXPECT_EQ(OpenAndReadStatus("/bytes/100"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return;
  }
  EXPECT_EQ(OpenAndReadStatus("/bytes/100"), 200u);
  EXPECT_EQ(ReadBody(), std::string("\x00\x01garbage, not a response\x7f\r\n\r\n", 30));
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxySignIn, testing::Bool(),
                         [](const auto& info) { return info.param ? "Tunnel" : "Plain"; });

struct LoopbackCase {
  const char* name;
  const char* url;
  bool loopback;
};

void PrintTo(const LoopbackCase& c, std::ostream* out) { *out << c.name; }

class LoopbackRule : public testing::TestWithParam<LoopbackCase> {
 protected:
  void TearDown() override { UseNoProxy(); }
};

// This machine's loopback goes direct whatever the settings name, as in
// Windows' client; a name or address that only looks like it does not.
TEST_P(LoopbackRule, OnlyLoopbackGoesDirect) {
  UseProxy("http://127.0.0.1:3128");
  const std::vector<ProxyRoute> routes = ProxyLookups().RoutesFor(GetParam().url);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].Direct(), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LoopbackRule,
    testing::Values(
        LoopbackCase{"Localhost", "http://localhost:8080/", true},
        LoopbackCase{"LocalhostAnyCaseWithFinalDot", "https://LocalHost./", true},
        LoopbackCase{"Ipv4Loopback", "http://127.0.0.1/", true},
        LoopbackCase{"Ipv4LoopbackNetwork", "http://127.255.254.253:1/", true},
        LoopbackCase{"Ipv4LoopbackShortened", "http://127.1/", true},
        LoopbackCase{"Ipv4LoopbackWithLogin", "http://user:secret@127.0.0.1/", true},
        LoopbackCase{"Ipv6Loopback", "http://[::1]:8080/", true},
        LoopbackCase{"Ipv6LoopbackWrittenOut", "https://[0:0:0:0:0:0:0:1]/", true},
        LoopbackCase{"Ipv4LoopbackMappedOntoIpv6", "http://[::ffff:127.0.0.1]/", true},
        LoopbackCase{"NameForLoopback", "http://origin.test/", false},
        LoopbackCase{"NameStartingWithLocalhost", "http://localhost.example/", false},
        LoopbackCase{"NameStartingWithLoopbackAddress", "http://127.0.0.1.example/", false},
        LoopbackCase{"Ipv4NextToLoopback", "http://128.0.0.1/", false},
        LoopbackCase{"Ipv6NextToLoopback", "http://[::2]/", false},
        LoopbackCase{"OtherIpv4MappedOntoIpv6", "http://[::ffff:128.0.0.1]/", false}),
    [](const testing::TestParamInfo<LoopbackCase>& info) { return std::string(info.param.name); });

}  // namespace
