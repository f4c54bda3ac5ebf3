// Proxy scripts run in the resolver's JavaScript heap: the helper functions
// scripts call, and scripts that fail, which must fail alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostQueries.h"
#include "PacFunctions.h"
#include "PacScript.h"
#include "ResolverProtocol.h"

namespace {

[[noreturn]] void FailOnFatal() {
  ADD_FAILURE() << "the script engine met a fatal error";
  std::abort();
}

const std::vector<std::string> kTrue = {"http://yes:1"};
const std::vector<std::string> kFalse = {"direct://"};

// Whether expression is true inside FindProxyForURL, asked for
// http://www.example.com/page.
std::optional<std::vector<std::string>> Truth(const std::string& expression) {
  const std::unique_ptr<PacScript> script = PacScript::Load(
      "function FindProxyForURL(url, host) { return (" + expression +
          ") ? 'PROXY yes:1' : 'DIRECT'; }",
      &FailOnFatal, SystemHostQueries());
  if (!script) return std::nullopt;
  return script->Run("http://www.example.com/page", "www.example.com");
}

struct FunctionCase {
  const char* name;
  const char* expression;
  bool truth;
};

// Some look names up, which must not reach a name server: they run only
// where nothing but loopback exists (Offline/, CMakeLists.txt).
class PacFunction : public testing::TestWithParam<FunctionCase> {};

TEST_P(PacFunction, AnswersAsBrowsersDo) {
  EXPECT_EQ(Truth(GetParam().expression), GetParam().truth ? kTrue : kFalse)
      << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(
    Offline, PacFunction,
    testing::Values(
        FunctionCase{"ArgumentsAreUrlAndHost",
                     "url === 'http://www.example.com/page' && host === 'www.example.com'", true},
        FunctionCase{"PlainHostName", "isPlainHostName('www')", true},
        FunctionCase{"DottedIsNotPlain", "isPlainHostName('www.example.com')", false},
        FunctionCase{"DomainIs", "dnsDomainIs('www.example.com', '.example.com')", true},
        FunctionCase{"DomainIsNot", "dnsDomainIs('www', '.example.com')", false},
        FunctionCase{"LocalHostIsDomain", "localHostOrDomainIs('www', 'www.example.com')", true},
        FunctionCase{"LocalHostWholeName",
                     "localHostOrDomainIs('www.example.com', 'www.example.com')", true},
        FunctionCase{"LocalHostOtherDomain",
                     "localHostOrDomainIs('www.other.com', 'www.example.com')", false},
        FunctionCase{"DomainLevels", "dnsDomainLevels('www.example.com') === 2", true},
        FunctionCase{"ResolvesFromHostsFile", "dnsResolve('localhost') === '127.0.0.1'", true},
        FunctionCase{"Resolvable", "isResolvable('localhost')", true},
        FunctionCase{"NotResolvable", "isResolvable('no-such-host.invalid')", false},
        FunctionCase{"UnresolvedIsNull", "dnsResolve('no-such-host.invalid') === null", true},
        FunctionCase{"MyAddressIsAnAddress",
                     "/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", true},
        FunctionCase{"InNet", "isInNet('127.0.0.5', '127.0.0.0', '255.0.0.0')", true},
        FunctionCase{"InNetByName", "isInNet('localhost', '127.0.0.0', '255.255.255.0')", true},
        FunctionCase{"NotInNet", "isInNet('10.0.0.1', '127.0.0.0', '255.0.0.0')", false},
        FunctionCase{"ShellPattern", "shExpMatch('http://www.example.com/a', '*.example.com/*')",
                     true},
        FunctionCase{"ShellPatternOneCharacter", "shExpMatch('abc', 'a?c')", true},
        FunctionCase{"ShellPatternMismatch", "shExpMatch('abc', 'a*d')", false},
        FunctionCase{"ShellPatternDotIsLiteral", "shExpMatch('axc', 'a.c')", false},
        FunctionCase{"ShellPatternStarInTheText", "shExpMatch('http://h.test/a*bc', '*a*c')",
                     true},
        FunctionCase{"ConvertAddress", "convert_addr('1.2.3.4') === 16909060", true},
        FunctionCase{"AlertIsQuiet", "alert('hello') === undefined", true},
        FunctionCase{"EveryWeekday", "weekdayRange('SUN', 'SAT')", true},
        FunctionCase{"WeekWrapsAround", "weekdayRange('SAT', 'FRI', 'GMT')", true},
        FunctionCase{"Today",
                     "weekdayRange(['SUN','MON','TUE','WED','THU','FRI','SAT'][new Date().getDay()])",
                     true},
        FunctionCase{"UnknownDay", "weekdayRange('FOO')", false},
        FunctionCase{"EveryDayOfMonth", "dateRange(1, 31)", true},
        FunctionCase{"EveryMonth", "dateRange('JAN', 'DEC', 'GMT')", true},
        FunctionCase{"ThisDayOfMonth", "dateRange(new Date().getDate())", true},
        FunctionCase{"ThisYear", "dateRange(new Date().getFullYear())", true},
        FunctionCase{"LongAgo", "dateRange(1000, 1001)", false},
        FunctionCase{"DayAndMonthFromTheStart",
                     "dateRange(1, 'JAN', 31, 'DEC') && dateRange(1, 'JAN', 1000, 31, 'DEC', 3000)",
                     true},
        FunctionCase{"MixedBoundsRefused", "dateRange(1, 'JAN')", false},
        FunctionCase{"AllDay", "timeRange(0, 24)", true},
        FunctionCase{"ThisHour", "timeRange(new Date().getHours())", true},
        FunctionCase{"AllDayToTheSecond", "timeRange(0, 0, 0, 23, 59, 60, 'GMT')", true},
        FunctionCase{"EmptyTimeRange", "timeRange(5, 5)", false},
        FunctionCase{"NoTime", "timeRange()", false}),
    [](const testing::TestParamInfo<FunctionCase>& info) { return std::string(info.param.name); });

struct FailingCase {
  const char* name;
  const char* script;
  bool loads;  // it loads, and then FindProxyForURL fails
};

class FailingScript : public testing::TestWithParam<FailingCase> {};

TEST_P(FailingScript, FailsAlone) {
  const std::unique_ptr<PacScript> script = PacScript::Load(GetParam().script, &FailOnFatal,
                                                             SystemHostQueries());
  ASSERT_EQ(script != nullptr, GetParam().loads);
  if (!script) return;
  EXPECT_EQ(script->Run("http://a/", "a"), std::nullopt);
  EXPECT_LE(script->HeapBytes(), kLargestScriptHeap);
  // The heap is whole after the failure: another script runs in its place.
  EXPECT_EQ(Truth("true"), kTrue);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, FailingScript,
    testing::Values(
        FailingCase{"SyntaxError", "function FindProxyForURL(url, host) { return 'DIRECT' ", false},
        FailingCase{"NoFunction", "var answer = 'DIRECT';", false},
        FailingCase{"ThrowsWhileLoading", "throw new Error('no'); function FindProxyForURL() {}",
                    false},
        FailingCase{"Throws", "function FindProxyForURL(url, host) { throw 'no'; }", true},
        FailingCase{"UndefinedName", "function FindProxyForURL(url, host) { return nope(); }", true},
        FailingCase{"NotAString", "function FindProxyForURL(url, host) { return 42; }", true},
        FailingCase{"Nothing", "function FindProxyForURL(url, host) {}", true},
        FailingCase{"EndlessRecursion",
                    "function deeper(n) { return deeper(n + 1) + 1; }"
                    "function FindProxyForURL(url, host) { return deeper(0); }",
                    true},
        FailingCase{"TakesAllMemory",
                    "function FindProxyForURL(url, host) {"
                    "  var kept = [], piece = 'x';"
                    "  while (piece.length < 1024 * 1024) piece += piece;"
                    "  for (var i = 0;; i++) kept.push(piece + i);"
                    "}",
                    true}),
    [](const testing::TestParamInfo<FailingCase>& info) { return std::string(info.param.name); });

struct AnswersCase {
  const char* name;
  const char* script;
  // Its routes when asked in turn for http://a/, http://b/, and so on.
  std::vector<std::vector<std::string>> answers;
};

void PrintTo(const AnswersCase& answers, std::ostream* out) { *out << answers.name; }

class PacScriptAnswers : public testing::TestWithParam<AnswersCase> {};

TEST_P(PacScriptAnswers, GiveTheRoutesInTurn) {
  const std::unique_ptr<PacScript> script = PacScript::Load(GetParam().script, &FailOnFatal,
                                                             SystemHostQueries());
  ASSERT_NE(script, nullptr);
  char host = 'a';
  for (const std::vector<std::string>& expected : GetParam().answers) {
    EXPECT_EQ(script->Run(std::string("http://") + host + "/", std::string(1, host)), expected)
        << "asked for http://" << host << "/";
    ++host;
  }
}

INSTANTIATE_TEST_SUITE_P(
    PacScript, PacScriptAnswers,
    testing::Values(
        AnswersCase{"AnswerOfAMegabyteGivesItsFirstEntries",
                    "function FindProxyForURL(url, host) {"
                    "  var answer = 'PROXY 127.0.0.1:1; ';"
                    "  while (answer.length < 1024 * 1024) answer += answer;"
                    "  return answer;"
                    "}",
                    {std::vector<std::string>(kMostRouteEntries, "http://127.0.0.1:1")}},
        AnswersCase{"KeepsItsGlobalsFromOneUrlToTheNext",
                    "var asked = 0;"
                    "function FindProxyForURL(url, host) { asked++; return 'PROXY p:' + asked; }",
                    {{"http://p:1"}, {"http://p:2"}}}),
    [](const testing::TestParamInfo<AnswersCase>& info) { return std::string(info.param.name); });

struct PatternCase {
  const char* text;
  const char* pattern;
  bool matches;
};

TEST(ShellPattern, MatchesAsShellsDo) {
  const PatternCase cases[] = {
      {"", "", true},           {"", "*", true},         {"a", "", false},
      {"abc", "abc", true},     {"abc", "ab", false},    {"abc", "*c", true},
      {"abc", "a*", true},      {"abc", "*b*", true},    {"abc", "*d*", false},
      {"abc", "???", true},     {"abc", "??", false},    {"a.b.c", "*.c", true},
      {"aaaa", "a*a*a*a", true}, {"aab", "*a*b", true},  {"ab", "*a*b*c", false},
  };
  for (const PatternCase& c : cases)
    EXPECT_EQ(ShellPatternMatches(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
  // A pattern that sends regular expressions into exponential backtracking.
  const std::string text(100000, 'a');
  EXPECT_FALSE(ShellPatternMatches(text, "*a*a*a*a*a*a*a*a*a*a*b"));
}

}  // namespace
