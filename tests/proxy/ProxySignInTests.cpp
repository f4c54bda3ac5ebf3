// The real window fetching through a real squid that asks for a sign-in,
// once for each scheme squid offers: the proxy rows of the scenario table,
// and what only a second Start or the logs can show. For Negotiate, squid
// takes Kerberos tickets of a realm of the tests' own, and the user's own
// ticket answers it without a word.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "DialogDriver.h"
#include "Endurance.h"
#include "HandleRegistry.h"
#include "KerberosRealm.h"
#include "NtlmSignIn.h"
#include "PrivatePlaces.h"
#include "ProxyEnvironment.h"
#include "ProxyRoutes.h"
#include "ProxySignIn.h"
#include "Scenarios.h"
#include "ScopedEnvironment.h"
#include "SquidProxy.h"
#include "LocalServers.h"
#include "Trace.h"
#include "TransferSettings.h"
#include "Window.h"

namespace {

// "ntlm-own": the NTLM proxy, signed in to with the client's own NTLM
// messages even where libcurl has NTLM of its own.
const std::vector<std::string> kSchemes = {"basic", "digest", "ntlm", "ntlm-own", "negotiate"};

bool OwnNtlm(const std::string& scheme) { return scheme == "ntlm-own"; }
// The scheme the squid for a row asks for.
std::string ProxyScheme(const std::string& scheme) { return OwnNtlm(scheme) ? "ntlm" : scheme; }

// A hundred bytes fetched through the proxy, signed in already.
const std::vector<std::string> kLoaded100 = LoadedTrace(100);

std::string Capitalized(std::string word) {
  word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

// A row's name for a scheme: "ntlm-own" is "NtlmOwn".
std::string SchemeName(const std::string& scheme) {
  return OwnNtlm(scheme) ? "NtlmOwn" : Capitalized(scheme);
}

bool Negotiates(const std::string& scheme) { return scheme.rfind("negotiate", 0) == 0; }

// The servers and proxies every test shares, stopped before the program's
// window and application go away.
class Servers : public testing::Environment {
 public:
  static Servers& Get() { return *instance_; }

  const TestCertificates& Certificates() {
    if (!certificates_) certificates_ = std::make_unique<TestCertificates>();
    return *certificates_;
  }
  TestServer& Plain() {
    if (!plain_) plain_ = std::make_unique<TestServer>();
    return *plain_;
  }
  TestServer& Tls() {
    if (!tls_) tls_ = std::make_unique<TestServer>(Certificates().Valid());
    return *tls_;
  }
  // Its client configuration is the whole process's from then on.
  KerberosRealm& Realm() {
    if (!realm_) {
      realm_ = std::make_unique<KerberosRealm>();
      realmConfig_.Set("KRB5_CONFIG", realm_->Config());
    }
    return *realm_;
  }
  SquidProxy& Proxy(const std::string& scheme) {
    auto& proxy = proxies_[scheme];
    if (!proxy)
      proxy = std::make_unique<SquidProxy>(scheme, PortOf(Tls().Origin()),
                                           Negotiates(scheme) ? Realm().Description() : "");
    return *proxy;
  }

  void TearDown() override {
    proxies_.clear();
    realmConfig_.Restore();
    realm_.reset();
    tls_.reset();
    plain_.reset();
    certificates_.reset();
  }

 private:
  static int PortOf(const std::string& origin) {
    return std::stoi(origin.substr(origin.rfind(':') + 1));
  }

  static Servers* const instance_;
  std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<TestServer> plain_, tls_;
  std::unique_ptr<KerberosRealm> realm_;
  ScopedEnvironment realmConfig_;
  std::map<std::string, std::unique_ptr<SquidProxy>> proxies_;
};

Servers* const Servers::instance_ = static_cast<Servers*>(
    testing::AddGlobalTestEnvironment(new Servers));

std::string Base64(const std::string& text) {
  return QByteArray::fromStdString(text).toBase64().toStdString();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using Replies = std::vector<SquidProxy::LoggedReply>;

bool IsRefusal(const SquidProxy::LoggedReply& reply) { return reply.status == 407; }
bool EndsAFetch(const Replies& replies) {
  return !replies.empty() && replies.back().status == 200;
}

// The replies the proxy has logged after its first `before`, once they are
// `complete` (squid logs a reply a moment after sending it), or whatever it
// has logged after five seconds.
Replies RepliesSince(const SquidProxy& proxy, std::size_t before,
                     const std::function<bool(const Replies&)>& complete) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(5);
  for (;;) {
    const Replies all = proxy.Replies();
    const Replies since(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())),
                        all.end());
    if (complete(since) || steady_clock::now() > deadline) return since;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// The body size of the newest sign-in page after the first `before`
// replies, -1 when there is none.
long long NewestChallengePageSize(const SquidProxy& proxy, std::size_t before) {
  const Replies since = RepliesSince(proxy, before, [](const Replies& replies) {
    return std::any_of(replies.begin(), replies.end(), IsRefusal);
  });
  const auto newest = std::find_if(since.rbegin(), since.rend(), IsRefusal);
  return newest == since.rend() ? -1 : newest->bodySize;
}

class ProxySignIn : public testing::Test {
 protected:
  explicit ProxySignIn(const std::string& scheme)
      : scheme_(ProxyScheme(scheme)), ownNtlm_(OwnNtlm(scheme)) {}

  SquidProxy& Proxy() { return Servers::Get().Proxy(scheme_); }

  void SetUp() override {
    if (Negotiates(scheme_)) {
      if (!KerberosRealm::Installed()) GTEST_SKIP() << KerberosRealm::kNotInstalled;
      // The user's ticket cache, empty until a test puts a ticket there.
      ticketCache_.Set("KRB5CCNAME", "FILE:" + TicketCacheFile());
    }
    TheWindow();
    ForgetProxyCredentialsForTesting();
    SetOwnNtlmForTesting(ownNtlm_);
    SetCertificateAuthorityFileForTesting(
        Servers::Get().Certificates().Authority());
    UseProxy(Proxy().Url());
  }

  void TearDown() override {
    UseNoProxy();
    SetOwnNtlmForTesting(false);
    SetCertificateAuthorityFileForTesting("");
    ticketCache_.Restore();
    EXPECT_EQ(LiveHandleCount(), 0u);
  }

  std::string TicketCacheFile() const { return userPlaces_.File("krb5cc"); }

  DialogAnswer SignIn() {
    return {DialogAnswer::Action::kSignIn, Proxy().User(), Proxy().Password()};
  }

  // Neither the log nor the origin server ever sees the password, plain or
  // inside a proxy header the proxy should have kept to itself.
  void ExpectPasswordKept(TestServer& origin) {
    const std::string& password = Proxy().Password();
    for (const std::string& line : LogLines())
      EXPECT_FALSE(Contains(line, password)) << line;
    const std::string encoded = Base64(Proxy().User() + ":" + password);
    for (const auto& request : origin.Requests())
      for (const std::string& header : request) {
        EXPECT_FALSE(Contains(header, password)) << header;
        EXPECT_FALSE(Contains(header, encoded)) << header;
        EXPECT_FALSE(Contains(header, "Proxy-Authorization")) << header;
        EXPECT_FALSE(Contains(header, "Negotiate")) << header;
      }
  }

  // Every dialog the fetch showed, as the user saw it.
  void ExpectDialogsLookRight(const DialogDriver& driver) {
    const std::string where = Proxy().Host() + ":" + std::to_string(Proxy().Port());
    for (std::size_t i = 0; i < driver.Seen().size(); ++i) {
      const DialogSeen& seen = driver.Seen()[i];
      EXPECT_EQ(seen.title, "Proxy sign-in");
      EXPECT_TRUE(Contains(seen.prompt, where)) << seen.prompt;
      EXPECT_TRUE(Contains(seen.prompt, Proxy().Realm())) << seen.prompt;
      EXPECT_EQ(seen.focused, "userNameEdit");
      EXPECT_EQ(seen.owner, "Form9");
      EXPECT_TRUE(seen.blocksOwner);
      // The user name typed in the dialog before is offered again.
      EXPECT_EQ(seen.userNameShown, i == 0 ? "" : Proxy().User()) << "dialog " << i;
    }
  }

  // The dialog answers the table names, in words a user would use.
  std::vector<DialogAnswer> Answers(const std::vector<std::string>& words) {
    std::vector<DialogAnswer> answers;
    for (const std::string& word : words) {
      if (word == "sign in") {
        answers.push_back(SignIn());
      } else if (word == "wrong password") {
        answers.push_back({DialogAnswer::Action::kSignIn, Proxy().User(),
                           Proxy().Password() + "x"});
      } else if (word == "cancel") {
        answers.push_back({DialogAnswer::Action::kCancel, {}, {}});
      } else {
        ADD_FAILURE() << "unknown dialog answer \"" << word << "\"";
      }
    }
    return answers;
  }

 private:
  std::string scheme_;
  bool ownNtlm_;
  TempDir userPlaces_;
  ScopedEnvironment ticketCache_;
};

// One row of the scenario table through one scheme.
struct ProxyRow {
  std::string scheme;
  Scenario row;
};

void PrintTo(const ProxyRow& row, std::ostream* out) {
  *out << row.scheme << " " << row.row.name;
}

std::vector<ProxyRow> ProxyRows() {
  std::vector<Scenario> scenarios;
  try {
    scenarios = LoadScenarios(TAVREL_SCENARIOS, "linux");
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    std::abort();
  }
  std::vector<ProxyRow> rows;
  for (const std::string& scheme : kSchemes)
    for (const Scenario& row : scenarios)
      if (row.proxy == kSigningInProxy)
        rows.push_back({scheme, row});
  return rows;
}

class ProxyScenario : public ProxySignIn,
                      public testing::WithParamInterface<ProxyRow> {
 protected:
  ProxyScenario() : ProxySignIn(GetParam().scheme) {}
};

TEST_P(ProxyScenario, LeavesItsTrace) {
  const Scenario& row = GetParam().row;

  const bool usesTls = Contains(row.url, "{tls server}");
  TestServer& origin = usesTls ? Servers::Get().Tls() : Servers::Get().Plain();
  const std::string url = Fill(row.url, {{"server", ByName(Servers::Get().Plain().Origin())},
                                         {"loopback server", Servers::Get().Plain().Origin()},
                                         {"tls server", ByName(Servers::Get().Tls().Origin())}});
  const std::size_t repliesBefore = Proxy().Replies().size();

  DialogDriver driver(Answers(row.dialog));
  Start(Utf8ToString(url));

  std::vector<std::string> trace = row.trace;
  for (std::string& line : trace)
    if (Contains(line, "{proxy page size}"))
      line = Fill(line, {{"proxy page size",
                          std::to_string(NewestChallengePageSize(Proxy(), repliesBefore))}});
  EXPECT_EQ(LogLines(), WithSystemText(trace)) << "URL: " << url;
  EXPECT_EQ(driver.Seen().size(), row.dialog.size());
  ExpectDialogsLookRight(driver);
  ExpectPasswordKept(origin);
}

std::string RowName(const testing::TestParamInfo<ProxyRow>& info) {
  return SchemeName(info.param.scheme) + "_" + info.param.row.name;
}

INSTANTIATE_TEST_SUITE_P(Squid, ProxyScenario, testing::ValuesIn(ProxyRows()), RowName);

struct SignInAgainCase {
  std::string scheme;
  // Refusals the proxy still sends on the next Start: a Digest sign-in needs
  // the proxy's fresh challenge, and NTLM's handshake always has one.
  std::size_t refusalsOnTheNextStart;
  // A scheme this proxy does not offer (libcurl's bit for it), and whether
  // the proxy's own is weaker than that one.
  unsigned long anotherScheme;
  bool ownSchemeWeaker;

  friend void PrintTo(const SignInAgainCase& c, std::ostream* out) { *out << c.scheme; }
};

class ProxySignInAgain : public ProxySignIn,
                         public testing::WithParamInterface<SignInAgainCase> {
 protected:
  ProxySignInAgain() : ProxySignIn(GetParam().scheme) {}
};

// Once signed in, the program remembers the credentials for this proxy and
// the next Start goes through without asking, signing in at once where the
// proxy's scheme allows it instead of first taking a refusal.
TEST_P(ProxySignInAgain, SecondStartShowsNoChallenge) {
  const std::string url = ByName(Servers::Get().Plain().Origin()) + "/bytes/100";
  {
    DialogDriver driver({SignIn()});
    Start(Utf8ToString(url));
    ASSERT_EQ(driver.Seen().size(), 1u);
    ASSERT_EQ(LogLines().back(), "InternetCloseHandle(Session)");
  }
  const std::size_t before = RepliesSince(Proxy(), 0, EndsAFetch).size();
  DialogDriver driver({});
  Start(Utf8ToString(url));
  EXPECT_EQ(driver.Seen().size(), 0u);
  EXPECT_EQ(LogLines(), kLoaded100);
  ExpectPasswordKept(Servers::Get().Plain());

  const Replies replies = RepliesSince(Proxy(), before, EndsAFetch);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().status, 200);
  const auto refusals =
      static_cast<std::size_t>(std::count_if(replies.begin(), replies.end(), IsRefusal));
  EXPECT_EQ(refusals, GetParam().refusalsOnTheNextStart);
}

// A proxy that changed its scheme since the sign-in gets the credentials
// the user gave without asking again when the new scheme is stronger; when
// it is weaker, the user decides.
TEST_P(ProxySignInAgain, ProxyThatChangedItsSchemeAsksOnlyWhenWeaker) {
  const std::string url = ByName(Servers::Get().Plain().Origin()) + "/bytes/100";
  {
    DialogDriver driver({SignIn()});
    Start(Utf8ToString(url));
    ASSERT_EQ(driver.Seen().size(), 1u);
  }
  ProxyRoute route;
  route.scheme = "http";
  route.host = "127.0.0.1";
  route.port = Proxy().Port();
  RememberProxySchemeForTesting(route.Key(), GetParam().anotherScheme);
  const bool weaker = GetParam().ownSchemeWeaker;
  DialogDriver driver({});
  Start(Utf8ToString(url));
  EXPECT_EQ(driver.Seen().size(), weaker ? 1u : 0u);
  if (!weaker) {
    EXPECT_EQ(LogLines(), kLoaded100);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Squid, ProxySignInAgain,
    testing::Values(SignInAgainCase{"basic", 0, CURLAUTH_DIGEST, true},
                    SignInAgainCase{"digest", 1, CURLAUTH_BASIC, false},
                    SignInAgainCase{"ntlm", 1, CURLAUTH_BASIC, false},
                    SignInAgainCase{"ntlm-own", 1, CURLAUTH_BASIC, false}),
    [](const testing::TestParamInfo<SignInAgainCase>& info) {
      return SchemeName(info.param.scheme);
    });

// The user signs in with Digest to a squid of its own to fetch url; then
// that squid stops, leaving its port for another proxy.
void SignInToADigestProxyThatStops(const std::string& url, int& port) {
  SquidProxy digest("digest", 0);
  port = digest.Port();
  UseProxy(digest.Url());
  DialogDriver driver({{DialogAnswer::Action::kSignIn, digest.User(), digest.Password()}});
  Start(Utf8ToString(url));
  ASSERT_EQ(driver.Seen().size(), 1u);
  ASSERT_EQ(LogLines().at(LogLines().size() - 3), "Loaded: 100");
}

// A proxy that took a Digest sign-in, replaced at its address by one that
// offers Basic only, does not get the password in the clear: its refusal
// reaches the window, and the user decides. Credentials typed then go out
// with the scheme that proxy offers.
TEST(ProxyDowngrade, BasicOnlyProxyAtTheSameAddressGetsNoPasswordUnasked) {
  TheWindow();
  ForgetProxyCredentialsForTesting();
  const std::string url = ByName(Servers::Get().Plain().Origin()) + "/bytes/100";
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(SignInToADigestProxyThatStops(url, port));

  SquidProxy basic("basic", 0, "", port);
  {
    DialogDriver driver({});
    Start(Utf8ToString(url));
    EXPECT_EQ(driver.Seen().size(), 1u);
    RepliesSince(basic, 0, [](const Replies& replies) {
      return std::any_of(replies.begin(), replies.end(), IsRefusal);
    });
    EXPECT_EQ(basic.BasicSignIns(), 0u);
  }
  {
    DialogDriver driver({{DialogAnswer::Action::kSignIn, basic.User(), basic.Password()}});
    Start(Utf8ToString(url));
    EXPECT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(LogLines().at(LogLines().size() - 3), "Loaded: 100");
    RepliesSince(basic, 0, EndsAFetch);
    EXPECT_GE(basic.BasicSignIns(), 1u);
  }
  UseNoProxy();
  EXPECT_EQ(LiveHandleCount(), 0u);
}

// After a Digest sign-in to an HTTP proxy, the settings name a SOCKS5 proxy
// at the same address, one that takes any login it is offered: it is offered
// none, and the fetch goes through it without one.
TEST(ProxyOfAnotherKind, SocksProxyAtTheSameAddressGetsNoLogin) {
  TheWindow();
  ForgetProxyCredentialsForTesting();
  const std::string url = ByName(Servers::Get().Plain().Origin()) + "/bytes/100";
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(SignInToADigestProxyThatStops(url, port));

  const TempDir places;
  const std::string log = places.File("socks.log");
  const ServerProcess socks(TAVREL_SOCKS5_SERVER,
                            {"--log", log, "--port", std::to_string(port), "--take-logins"});
  UseProxy("socks5://127.0.0.1:" + std::to_string(port));
  DialogDriver driver({});
  Start(Utf8ToString(url));
  EXPECT_EQ(driver.Seen().size(), 0u);
  EXPECT_EQ(LogLines(), kLoaded100);
  const std::string origin = Servers::Get().Plain().Origin();
  EXPECT_EQ(ReadFile(log), "CONNECT 127.0.0.1:" + origin.substr(origin.rfind(':') + 1) + "\n");
  UseNoProxy();
  EXPECT_EQ(LiveHandleCount(), 0u);
}

class ProxySecrets : public ProxySignIn, public testing::WithParamInterface<std::string> {
 protected:
  ProxySecrets() : ProxySignIn(GetParam()) {}
};

// Ticket caches the system's default would name, in the system's
// temporary folder.
std::vector<std::string> DefaultTicketCaches() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
    if (entry.path().filename().string().rfind("krb5cc", 0) == 0)
      found.push_back(entry.path().string());
  return found;
}

// The password the user types goes to the proxy and nowhere else: into no
// file, no variable of the process's environment, nothing it prints, on the
// first Start and on the next, which uses it again. For Negotiate, the
// same holds for the ticket got with it: it stays in the process's memory,
// in no cache file, and the environment does not name it.
TEST_P(ProxySecrets, PasswordGoesToTheProxyOnly) {
  const std::string url = ByName(Servers::Get().Plain().Origin()) + "/bytes/100";
  const std::vector<std::string> cachesBefore = DefaultTicketCaches();
  const std::string environmentBefore = ProcessEnvironment();
  std::vector<std::string> written;
  std::string printed;
  {
    const PrivatePlaces places;
    DialogDriver driver({SignIn()});
    Start(Utf8ToString(url));
    ASSERT_EQ(driver.Seen().size(), 1u);
    Start(Utf8ToString(url));
    written = places.Written();
    printed = places.Printed();
  }
  EXPECT_EQ(LogLines(), kLoaded100);
  EXPECT_EQ(written, std::vector<std::string>{});
  const std::string encoded = Base64(Proxy().User() + ":" + Proxy().Password());
  for (const std::string& secret : {Proxy().Password(), encoded}) {
    EXPECT_FALSE(Contains(printed, secret)) << printed;
    EXPECT_FALSE(Contains(ProcessEnvironment(), secret));
  }
  ExpectPasswordKept(Servers::Get().Plain());
  EXPECT_EQ(ProcessEnvironment(), environmentBefore);
  EXPECT_EQ(DefaultTicketCaches(), cachesBefore);
  EXPECT_FALSE(std::filesystem::exists(TicketCacheFile()));
  const Replies replies = RepliesSince(Proxy(), 0, EndsAFetch);
  ASSERT_FALSE(replies.empty());
  if (Negotiates(GetParam())) {
    EXPECT_EQ(replies.back().user, Servers::Get().Realm().Principal());
  }
}

INSTANTIATE_TEST_SUITE_P(Squid, ProxySecrets, testing::ValuesIn(kSchemes),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return SchemeName(info.param);
                         });

// A user name typed as Windows takes it: DOMAIN\user or user@domain. The
// proxy takes the user for the domain and name the NTLM messages carry.
struct NtlmNameCase {
  std::string name;
  std::string scheme;  // "ntlm", or "ntlm-own"
  std::string domain;
  bool domainFirst;  // DOMAIN\user, else user@domain
  std::string logged;  // the user in the proxy's log; {user} is the name
};

void PrintTo(const NtlmNameCase& c, std::ostream* out) { *out << c.name; }

class NtlmUserName : public ProxySignIn, public testing::WithParamInterface<NtlmNameCase> {
 protected:
  NtlmUserName() : ProxySignIn(GetParam().scheme) {}
};

TEST_P(NtlmUserName, SignsInWithTheDomainTyped) {
  const NtlmNameCase& c = GetParam();
  const std::string typed =
      c.domainFirst ? c.domain + "\\" + Proxy().User() : Proxy().User() + "@" + c.domain;
  DialogDriver driver({{DialogAnswer::Action::kSignIn, typed, Proxy().Password()}});
  Start(Utf8ToString(ByName(Servers::Get().Plain().Origin()) + "/bytes/100"));
  EXPECT_EQ(driver.Seen().size(), 1u);
  EXPECT_EQ(LogLines().at(LogLines().size() - 3), "Loaded: 100");
  const Replies replies = RepliesSince(Proxy(), 0, EndsAFetch);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().user, Fill(c.logged, {{"user", Proxy().User()}}));
}

INSTANTIATE_TEST_SUITE_P(
    Squid, NtlmUserName,
    testing::Values(
        NtlmNameCase{"Ntlm_DomainThenUser", "ntlm", "TAVREL", true, "TAVREL\\{user}"},
        NtlmNameCase{"NtlmOwn_DomainThenUser", "ntlm-own", "TAVREL", true, "TAVREL\\{user}"},
        NtlmNameCase{"Ntlm_UserAtDomain", "ntlm", "tavrel.test", false, "\\{user}@tavrel.test"},
        NtlmNameCase{"NtlmOwn_UserAtDomain", "ntlm-own", "tavrel.test", false,
                     "\\{user}@tavrel.test"}),
    [](const testing::TestParamInfo<NtlmNameCase>& info) { return info.param.name; });

// kForAChangedKey: a valid ticket, but the proxy's service has a new key
// at the realm, which the proxy does not have.
enum class TicketInCache { kNone, kValid, kOfAnotherRealm, kExpired, kForAChangedKey };

// The user's own Kerberos ticket, or none, and a proxy that offers
// Negotiate.
struct OwnTicketCase {
  std::string name;
  std::string scheme;  // "negotiate", or "negotiate-basic" (Basic beside it)
  TicketInCache ticket;
  std::vector<std::string> dialog;  // the answers, as in the scenario table
};

void PrintTo(const OwnTicketCase& c, std::ostream* out) { *out << c.name; }

// The log of a Start that showed the dialog once for each answer: after a
// sign-in the URL is opened again, after a cancel the proxy's refusal page
// of pageSize bytes is counted; without a dialog the origin's 100 bytes.
std::vector<std::string> TraceAfterDialogs(const std::vector<std::string>& answers,
                                           long long pageSize) {
  std::vector<std::string> trace{"InternetOpen"};
  bool cancelled = false;
  for (const std::string& answer : answers) {
    trace.insert(trace.end(), {"InternetOpenURL", "HttpQueryInfo: Status",
                               "HTTP_STATUS_PROXY_AUTH_REQ"});
    cancelled = answer == "cancel";
    if (!cancelled) trace.push_back("InternetCloseHandle(URL)");
  }
  if (!cancelled) trace.insert(trace.end(), {"InternetOpenURL", "HttpQueryInfo: Status"});
  trace.insert(trace.end(),
               {"HttpQueryInfo: ContentLength", "InternetReadFile",
                "Loaded: " + std::to_string(cancelled ? pageSize : 100),
                "InternetCloseHandle(URL)", "InternetCloseHandle(Session)"});
  return trace;
}

class OwnTicket : public ProxySignIn, public testing::WithParamInterface<OwnTicketCase> {
 protected:
  OwnTicket() : ProxySignIn(GetParam().scheme) {}

  void PutTicket(TicketInCache ticket) {
    const KerberosRealm& realm = Servers::Get().Realm();
    switch (ticket) {
      case TicketInCache::kNone:
        break;
      case TicketInCache::kValid:
        realm.GetTicket(TicketCacheFile(), KerberosRealm::Of::kThisRealm);
        break;
      case TicketInCache::kOfAnotherRealm:
        realm.GetTicket(TicketCacheFile(), KerberosRealm::Of::kAnotherRealm);
        break;
      case TicketInCache::kForAChangedKey:
        realm.ChangeServiceKey();
        realm.GetTicket(TicketCacheFile(), KerberosRealm::Of::kThisRealm);
        break;
      case TicketInCache::kExpired:
        // Kerberos counts in seconds: a second's ticket is over two later.
        realm.GetTicket(TicketCacheFile(), KerberosRealm::Of::kThisRealm, 1);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        break;
    }
  }
};

// A proxy that asks for Negotiate is answered with the user's own ticket
// inside the URL open, as Windows' client does: no dialog, the plain trace.
// Without a ticket the proxy takes, the refusal reaches the program and the
// user decides; a name and password typed then get a ticket of their own.
// Basic, offered beside Negotiate, is never sent: the proxy only ever takes
// the user for the Kerberos principal.
TEST_P(OwnTicket, AnswersTheProxyOrLeavesItToTheUser) {
  const OwnTicketCase& c = GetParam();
  PutTicket(c.ticket);
  TestServer& origin = Servers::Get().Plain();
  const std::size_t repliesBefore = Proxy().Replies().size();

  DialogDriver driver(Answers(c.dialog));
  Start(Utf8ToString(ByName(origin.Origin()) + "/bytes/100"));

  const bool cancelled = !c.dialog.empty() && c.dialog.back() == "cancel";
  const long long pageSize = cancelled ? NewestChallengePageSize(Proxy(), repliesBefore) : 0;
  EXPECT_EQ(LogLines(), TraceAfterDialogs(c.dialog, pageSize));
  EXPECT_EQ(driver.Seen().size(), c.dialog.size());
  ExpectDialogsLookRight(driver);
  ExpectPasswordKept(origin);

  const Replies replies = RepliesSince(Proxy(), repliesBefore, [&](const Replies& since) {
    return cancelled ? std::any_of(since.begin(), since.end(), IsRefusal) : EndsAFetch(since);
  });
  const std::string principal = Servers::Get().Realm().Principal();
  for (const SquidProxy::LoggedReply& reply : replies)
    EXPECT_TRUE(reply.user == "-" || reply.user == principal) << reply.user;
  ASSERT_FALSE(replies.empty());
  if (!cancelled) {
    EXPECT_EQ(replies.back().user, principal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Squid, OwnTicket,
    testing::Values(
        OwnTicketCase{"TicketAnswersAtOnce", "negotiate", TicketInCache::kValid, {}},
        OwnTicketCase{"TicketAnswersBesideBasic", "negotiate-basic", TicketInCache::kValid, {}},
        OwnTicketCase{"NoTicketShowsTheDialog", "negotiate", TicketInCache::kNone, {"cancel"}},
        OwnTicketCase{"TicketOfAnotherRealmShowsTheDialog", "negotiate",
                      TicketInCache::kOfAnotherRealm, {"cancel"}},
        OwnTicketCase{"ExpiredTicketShowsTheDialog", "negotiate", TicketInCache::kExpired,
                      {"cancel"}},
        OwnTicketCase{"ExpiredTicketThenTypedPassword", "negotiate", TicketInCache::kExpired,
                      {"sign in"}},
        OwnTicketCase{"TicketTheProxyRefusesShowsTheDialog", "negotiate",
                      TicketInCache::kForAChangedKey, {"cancel"}},
        OwnTicketCase{"TypedPasswordBesideBasicGoesAsKerberos", "negotiate-basic",
                      TicketInCache::kNone, {"sign in"}}),
    [](const testing::TestParamInfo<OwnTicketCase>& info) { return info.param.name; });

class TypedTicket : public ProxySignIn {
 protected:
  TypedTicket() : ProxySignIn("negotiate") {}
};

// The ticket got for a password typed for one proxy is that proxy's alone:
// another proxy that asks for Negotiate gets the user's own ticket, or the
// dialog when there is none, never the typed one.
TEST_F(TypedTicket, AnswersItsOwnProxyOnly) {
  const std::string url = ByName(Servers::Get().Plain().Origin()) + "/bytes/100";
  {
    DialogDriver driver({SignIn()});
    Start(Utf8ToString(url));
    ASSERT_EQ(driver.Seen().size(), 1u);
    ASSERT_EQ(LogLines().back(), "InternetCloseHandle(Session)");
  }
  UseProxy(Servers::Get().Proxy("negotiate-basic").Url());
  {
    DialogDriver driver({{DialogAnswer::Action::kCancel, {}, {}}});
    Start(Utf8ToString(url));
    EXPECT_EQ(driver.Seen().size(), 1u);
  }
  Servers::Get().Realm().GetTicket(TicketCacheFile(), KerberosRealm::Of::kThisRealm);
  DialogDriver driver({});
  Start(Utf8ToString(url));
  EXPECT_EQ(driver.Seen().size(), 0u);
  EXPECT_EQ(LogLines(), kLoaded100);
}

// A ticket got for a typed password runs out; the next Start gets another
// with the same password and asks nothing.
TEST_F(TypedTicket, RunOutIsGotAgain) {
  const KerberosRealm& realm = Servers::Get().Realm();
  const std::string url = ByName(Servers::Get().Plain().Origin()) + "/bytes/100";
  {
    DialogDriver driver({{DialogAnswer::Action::kSignIn, realm.BriefUser(), realm.Password()}});
    Start(Utf8ToString(url));
    ASSERT_EQ(driver.Seen().size(), 1u);
    ASSERT_EQ(LogLines().back(), "InternetCloseHandle(Session)");
  }
  std::this_thread::sleep_for(std::chrono::seconds(realm.BriefLife() + 1));
  DialogDriver driver({});
  Start(Utf8ToString(url));
  EXPECT_EQ(driver.Seen().size(), 0u);
  EXPECT_EQ(LogLines(), kLoaded100);
  const Replies replies = RepliesSince(Proxy(), 0, EndsAFetch);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().user, realm.BriefUser() + "@" + realm.Realm());
}

class ProxyEndurance : public ProxySignIn {
 protected:
  ProxyEndurance() : ProxySignIn("basic") {}
};

// Signed in once, the program goes through the proxy Start after Start
// without asking again, and nothing piles up.
TEST_F(ProxyEndurance, ThousandStartsAfterSignInLeaveNothingBehind) {
  const std::string url = ByName(Servers::Get().Plain().Origin()) + "/bytes/100";
  {
    DialogDriver driver({SignIn()});
    Start(Utf8ToString(url));
    ASSERT_EQ(driver.Seen().size(), 1u);
  }
  DialogDriver driver({});
  ExpectThousandStartsLeaveNothingBehind(url, kLoaded100);
  EXPECT_EQ(driver.Seen().size(), 0u);
  ExpectPasswordKept(Servers::Get().Plain());
}

}  // namespace
