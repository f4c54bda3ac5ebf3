// A proxy script's answer, read as Windows' client reads it: the route never
// changes silently, and no answer costs more than its first entries.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <string>
#include <vector>

#include "PacAnswer.h"
#include "ResolverProtocol.h"

namespace {

struct AnswerCase {
  const char* name;
  std::string answer;
  std::vector<std::string> routes;
};

std::string Repeated(const std::string& piece, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  return text;
}

std::vector<std::string> Times(std::size_t count, const std::string& route) {
  return std::vector<std::string>(count, route);
}

const std::vector<AnswerCase>& AnswerCases() {
  static const std::vector<AnswerCase> cases = {
      {"OneProxy", "PROXY a.example:3128", {"http://a.example:3128"}},
      {"ListInOrder", "PROXY a:1; SOCKS b:2; DIRECT", {"http://a:1", "socks://b:2", "direct://"}},
      {"TrailingSeparator", "PROXY 127.0.0.3:80;", {"http://127.0.0.3:80"}},
      {"TrailingSeparatorAndBlank", "PROXY 127.0.0.3:80; ", {"http://127.0.0.3:80"}},
      {"BlanksAroundEntries", " \t PROXY  a:1 \t;\n  DIRECT  ", {"http://a:1", "direct://"}},
      {"LowerCaseKeywords", "proxy a:1; Socks5 b:2; direct", {"http://a:1", "socks5://b:2", "direct://"}},
      {"ProxyWithoutPortTakesEighty", "PROXY a", {"http://a:80"}},
      {"EveryKeyword", "PROXY a; HTTP b; HTTPS c; SOCKS d; SOCKS4 e; SOCKS5 f; DIRECT",
       {"http://a:80", "http://b:80", "https://c:443", "socks://d:1080", "socks4://e:1080",
        "socks5://f:1080", "direct://"}},
      {"Ipv6Proxy", "PROXY [::1]:8080; PROXY [fe80::1]", {"http://[::1]:8080", "http://[fe80::1]:80"}},
      {"EmptyEntriesPassedOver", ";;PROXY a:1;; ;", {"http://a:1"}},
      {"UnknownKeywordPassedOver", "TUNNEL a:1; PROXY b:2", {"http://b:2"}},
      {"ProxyWithoutServerPassedOver", "PROXY; PROXY  ; DIRECT", {"direct://"}},
      {"TwoServersInOneEntryPassedOver", "PROXY a:1 b:2; PROXY c:3", {"http://c:3"}},
      {"DirectWithServerPassedOver", "DIRECT a:1; PROXY b:2", {"http://b:2"}},
      {"BadPortsPassedOver", "PROXY a:0; PROXY b:65536; PROXY c:x; PROXY d:; PROXY e:80",
       {"http://e:80"}},
      {"UrlInsteadOfServerPassedOver", "PROXY http://a:1; PROXY b:2", {"http://b:2"}},
      {"BadHostPassedOver", "PROXY a/b:1; PROXY a@b:1; PROXY [::1:80; PROXY c:1", {"http://c:1"}},
      {"NameWithAnEmptyLabelPassedOver", "PROXY .; PROXY ..:1; PROXY a..b:1; PROXY a..:1; PROXY .a:1; PROXY a.:1",
       {"http://a.:1"}},
      {"NothingUsableIsDirect", "nonsense", {}},
      {"EmptyIsDirect", "", {}},
      {"OnlyBlanksAndSeparatorsIsDirect", " ; ;\t", {}},
      {"FirstHundredTaken", Repeated("PROXY a:1; ", 150 * 11), Times(kMostRouteEntries, "http://a:1")},
      {"UnusableEntriesDoNotCount", Repeated("junk; ", 300) + "PROXY a:1", {"http://a:1"}},
      {"AddressesTheClientDropsDoNotCount",
       Repeated("PROXY [1.2.3.4]:1; PROXY [::1::2]:1; PROXY [:]:1; ", 100 * 50) + "PROXY a:1",
       {"http://a:1"}},
  };
  return cases;
}

class PacAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(PacAnswer, IsReadAsWindowsReadsIt) {
  EXPECT_EQ(RouteEntriesFromPacAnswer(GetParam().answer), GetParam().routes);
}

INSTANTIATE_TEST_SUITE_P(Answers, PacAnswer, testing::ValuesIn(AnswerCases()),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.name);
                         });

// A megabyte of answer, as a script that loops on its own output returns,
// is read in one pass, and what is kept of it is its first entries.
struct HugeAnswer {
  const char* name;
  std::string piece;
  std::size_t routes;
};

class PacAnswerOfAMegabyte : public testing::TestWithParam<HugeAnswer> {};

TEST_P(PacAnswerOfAMegabyte, TakesMillisecondsAndKilobytes) {
  const std::string answer = Repeated(GetParam().piece, 1024 * 1024);
  const std::size_t heldBefore = mallinfo2().uordblks;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string> routes = RouteEntriesFromPacAnswer(answer);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::size_t held = mallinfo2().uordblks - heldBefore;
  EXPECT_EQ(routes.size(), GetParam().routes);
  // Milliseconds optimised, a few hundred with the sanitizers; a parser that
  // copied the rest of the answer at every ';' would take hours.
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_LT(held, 64u * 1024) << "bytes held for the routes";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PacAnswerOfAMegabyte,
    testing::Values(HugeAnswer{"ProxyEntries", "PROXY 127.0.0.1:1; ", kMostRouteEntries},
                    HugeAnswer{"UnusableEntries", "PROXY 127.0.0.1:x; ", 0},
                    HugeAnswer{"NoSeparator", "PROXY127.0.0.1", 0},
                    HugeAnswer{"OnlySeparators", ";", 0}),
    [](const testing::TestParamInfo<HugeAnswer>& info) { return std::string(info.param.name); });

}  // namespace
