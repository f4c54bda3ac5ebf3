// Whatever a user types into the URL box, Start ends with the session closed
// and either a fetch or a clear error code, through the real window and
// client: no crash, no hang, and nothing sent that the URL did not ask for.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HandleRegistry.h"
#include "LocalServers.h"
#include "Scenarios.h"
#include "Trace.h"
#include "Window.h"

namespace {

using Lines = std::vector<std::string>;

Lines Refused(unsigned code) {
  Lines lines = {"InternetOpen", "InternetOpenURL", "InternetCloseHandle(Session)"};
  for (std::string& line : SystemErrorLines(code)) lines.push_back(line);
  return lines;
}

// The test server's answer to a path it does not know: "not found\n".
const Lines kNotFound = LoadedTrace(10);

struct TypedUrl {
  const char* name;
  // UTF-8, with {server} (http://127.0.0.1:PORT), {port}, {ipv6 port} and
  // {closed port} filled in.
  std::string url;
  Lines trace;
  // The request line's target the server must see; none: it must see nothing.
  std::optional<std::string> sent;
  // Names must not resolve, nor anything listen on the usual ports: run in
  // a network namespace with only loopback.
  bool offline = false;
};

void PrintTo(const TypedUrl& typed, std::ostream* out) { *out << typed.name; }

// A path longer than Qt's default limit for a line of text (32767), and
// almost as long as the test server takes in a request line (65536).
const std::string kLongPath = "/bytes/100?" + std::string(65000, 'a');

const std::string kNul(1, '\0');

// The codes are the Windows client's where it was checked (under Wine);
// where ours differ on purpose, the row says why.
const TypedUrl kTyped[] = {
    // Blanks, and nothing at all
    {"OnlyBlanks", "   ", Refused(12006), {}},
    {"OneBlank", " ", Refused(12006), {}},
    {"BlankBeforeScheme", " {server}/bytes/100", Refused(12006), {}},
    // Blanks after the host go out escaped, as the Windows client sends them.
    {"BlankAfterUrl", "{server}/bytes/100 ", kNotFound, "/bytes/100%20"},
    {"BlankInPath", "{server}/bytes/1 00", kNotFound, "/bytes/1%2000"},
    {"BlankInQuery", "{server}/bytes/100?a b", LoadedTrace(100), "/bytes/100?a%20b"},
    {"BlankInHost", "http://127.0.0 .1:{port}/bytes/100", Refused(12005), {}},
    {"NulFirst", kNul + "{server}/bytes/100", Refused(87), {}},
    // Control characters: never a request, and so never a header
    {"CrLfInPath", "{server}/bytes/100\r\nX-Injected: yes", Refused(12005), {}},
    {"LfInPath", "{server}/bytes/100\nX-Injected: yes", Refused(12005), {}},
    {"CrInPath", "{server}/bytes/100\rX-Injected: yes", Refused(12005), {}},
    {"CrLfInQuery", "{server}/bytes/100?a=1\r\nX-Injected: yes", Refused(12005), {}},
    {"CrLfAfterHost", "http://127.0.0.1:{port}\r\nX-Injected: yes\r\n/bytes/100",
     Refused(12005), {}},
    {"TabInPath", "{server}/bytes/\t100", Refused(12005), {}},
    {"TabBeforeScheme", "\t{server}/bytes/100", Refused(12005), {}},
    {"EscapeInPath", "{server}/bytes/100\x1b", Refused(12005), {}},
    {"DeleteInPath", "{server}/bytes/100\x7f", Refused(12005), {}},
    // The URL ends at a NUL, as every string the client takes does.
    {"NulEndsTheUrl", "{server}/bytes/100" + kNul + "\r\nX-Injected: yes", LoadedTrace(100),
     "/bytes/100"},
    // Length
    {"LongUrl", "{server}" + kLongPath, LoadedTrace(100), kLongPath},
    {"UrlOf1MiB", "{server}/bytes/100?" + std::string(1 << 20, 'a'), Refused(12005), {}},
    // User and password
    {"UserInUrl", "http://someone@127.0.0.1:{port}/bytes/100", LoadedTrace(100), "/bytes/100"},
    {"UserAndPasswordInUrl", "http://someone:secret@127.0.0.1:{port}/bytes/100", LoadedTrace(100),
     "/bytes/100"},
    {"EmptyUserInfo", "http://@127.0.0.1:{port}/bytes/100", Refused(12005), {}},
    {"PasswordWithoutUser", "http://:secret@127.0.0.1:{port}/bytes/100", Refused(12005), {}},
    // IPv6 literals
    {"Ipv6Loopback", "http://[::1]:{ipv6 port}/bytes/100", LoadedTrace(100), "/bytes/100"},
    {"Ipv6WithoutBrackets", "http://::1:{ipv6 port}/bytes/100", Refused(12005), {}},
    {"Ipv6Unclosed", "http://[::1:{ipv6 port}/bytes/100", Refused(12005), {}},
    {"Ipv6NotAnAddress", "http://[::g]:{ipv6 port}/bytes/100", Refused(12005), {}},
    // Ports
    // No server can listen there: Wine's client tries to connect to 65536
    // wrapped to 16 bits, but the fault is in the URL.
    {"Port65536", "http://127.0.0.1:65536/bytes/100", Refused(12005), {}},
    {"PortNegative", "http://127.0.0.1:-1/bytes/100", Refused(12005), {}},
    {"PortNotANumber", "http://127.0.0.1:http/bytes/100", Refused(12005), {}},
    {"PortClosed", "http://127.0.0.1:{closed port}/bytes/100", Refused(12029), {}},
    {"PortEmptyMeansTheUsualOne", "http://127.0.0.1:/bytes/100", Refused(12029), {}, true},
    {"PortZeroMeansTheUsualOne", "http://127.0.0.1:00/bytes/100", Refused(12029), {}, true},
    {"Ipv6PortZero", "http://[::1]:0/bytes/100", Refused(12029), {}, true},
    // Beyond ASCII
    {"NonAsciiPath", "{server}/bytes/caf\xC3\xA9", kNotFound, "/bytes/caf%C3%A9"},
    {"NonAsciiQuery", "{server}/bytes/100?q=\xE2\x82\xAC", LoadedTrace(100), "/bytes/100?q=%E2%82%AC"},
    {"BeyondTheFirstPlane", "{server}/bytes/\xF0\x9F\x98\x80", kNotFound,
     "/bytes/%F0%9F%98%80"},
    {"InternationalHost", "http://b\xC3\xBC" "cher.invalid/bytes/100", Refused(12007), {}, true},
    {"CyrillicHost", "http://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.invalid/",
     Refused(12007), {}, true},
    {"PunycodeHost", "http://xn--bcher-kva.invalid/bytes/100", Refused(12007), {}, true},
    // Schemes
    {"UpperCaseScheme", "HTTP://127.0.0.1:{port}/bytes/100", LoadedTrace(100), "/bytes/100"},
    {"MixedCaseScheme", "hTtP://127.0.0.1:{port}/bytes/100", LoadedTrace(100), "/bytes/100"},
    {"Gopher", "gopher://127.0.0.1:{port}/", Refused(12006), {}},
    {"FileUrl", "file:///etc/hostname", Refused(12006), {}},
    {"FileSchemeOnly", "file:", Refused(12006), {}},
    {"JavaScript", "javascript:alert(1)", Refused(12006), {}},
    {"Mailto", "mailto:someone@example.com", Refused(12006), {}},
    {"DataUrl", "data:text/plain,hello", Refused(12006), {}},
    {"BareAddress", "127.0.0.1", Refused(12006), {}},
    {"BareAddressAndPort", "127.0.0.1:{port}", Refused(12006), {}},
    {"BareName", "x", Refused(12006), {}},
    {"NameAndPort", "localhost:{port}/bytes/100", Refused(12006), {}},
    {"ColonFirst", ":{server}", Refused(12006), {}},
    {"SchemeOnly", "http:", Refused(12005), {}},
    // The Windows client answers these two with 87, a bad argument; it is
    // the URL that is wrong.
    {"NothingAfterSlashes", "http://", Refused(12005), {}},
    {"NoHost", "http:///x", Refused(12005), {}},
    {"OneSlash", "http:/127.0.0.1:{port}/bytes/100", Refused(12005), {}},
    {"Backslashes", "http:\\\\127.0.0.1:{port}\\bytes\\100", Refused(12005), {}},
    // Percent-encoding: sent as written, for the server to judge
    {"BadEscape", "{server}/bytes/%zz", kNotFound, "/bytes/%zz"},
    {"CutEscape", "{server}/bytes/100%", kNotFound, "/bytes/100%"},
    {"EscapedNul", "{server}/bytes/100%00", kNotFound, "/bytes/100%00"},
    {"EscapedLineBreak", "{server}/bytes/100%0D%0AX-Injected:%20yes", kNotFound,
     "/bytes/100%0D%0AX-Injected:%20yes"},
    {"EscapeInHost", "http://127.0.0.%31:{port}/bytes/100", LoadedTrace(100), "/bytes/100"},
    // What the server never sees
    {"FragmentKeptBack", "{server}/bytes/100#part", LoadedTrace(100), "/bytes/100"},
};

std::vector<TypedUrl> Cases(bool offline) {
  std::vector<TypedUrl> cases;
  for (const TypedUrl& typed : kTyped)
    if (typed.offline == offline) cases.push_back(typed);
  return cases;
}

// The requests each server has received so far.
using Requests = std::vector<std::vector<std::string>>;

// What the servers received since before, all together.
Requests Since(const std::vector<Requests>& before, std::initializer_list<TestServer*> servers) {
  Requests since;
  std::size_t i = 0;
  for (TestServer* server : servers) {
    Requests now = server->Requests();
    since.insert(since.end(), now.begin() + static_cast<long>(before[i++].size()), now.end());
  }
  return since;
}

class TypedUrls : public testing::TestWithParam<TypedUrl> {
 protected:
  static TestServer& Ipv4() {
    static TestServer server;
    return server;
  }
  static TestServer& Ipv6() {
    static TestServer server(Loopback::kIpv6);
    return server;
  }
};

TEST_P(TypedUrls, EndWithTheSessionClosed) {
  const TypedUrl& typed = GetParam();
  if (typed.offline && !OnlyLoopback())
    GTEST_SKIP() << "run only where no name can be looked up: under unshare -n";
  ClosedPort closedPort;
  const std::string url =
      Fill(typed.url, {{"server", Ipv4().Origin()},
                       {"port", std::to_string(Ipv4().Port())},
                       {"ipv6 port", std::to_string(Ipv6().Port())},
                       {"closed port", std::to_string(closedPort.Number())}});
  const std::vector<Requests> before = {Ipv4().Requests(), Ipv6().Requests()};

  Start(Utf8ToString(url));

  EXPECT_EQ(LogLines(), typed.trace);
  EXPECT_EQ(LiveHandleCount(), 0u);
  const Requests requests = Since(before, {&Ipv4(), &Ipv6()});
  // The servers saw what the URL asks for, or nothing, and never a header
  // it smuggled in.
  if (typed.sent) {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][0], "GET " + *typed.sent + " HTTP/1.1");
  } else {
    EXPECT_TRUE(requests.empty());
  }
  for (const auto& request : requests)
    for (const std::string& line : request) {
      EXPECT_NE(line.rfind("X-Injected", 0), 0u) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Connected, TypedUrls, testing::ValuesIn(Cases(false)),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Offline, TypedUrls, testing::ValuesIn(Cases(true)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
