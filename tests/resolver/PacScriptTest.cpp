// Proxy scripts run in the resolver's JavaScript heap: their text in the
// encodings people save it in, the two entry points, the helper functions
// scripts call (the clock's at fixed times, the IPv6-aware ones against
// answers of the tests' own), and scripts that fail, which must fail alone.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostQueries.h"
#include "PacFetch.h"
#include "PacFunctions.h"
#include "PacScript.h"
#include "ResolverProtocol.h"
#include "ScopedEnvironment.h"

namespace {

[[noreturn]] void FailOnFatal() {
  ADD_FAILURE() << "the script engine met a fatal error";
  std::abort();
}

const std::vector<std::string> kTrue = {"http://yes:1"};
const std::vector<std::string> kFalse = {"direct://"};

// Whether expression is true inside the entry point, asked for
// http://www.example.com/page, the script asking queries of the system.
std::optional<std::vector<std::string>> Truth(const std::string& expression,
                                              const std::string& entry = "FindProxyForURL",
                                              HostQueries& queries = SystemHostQueries()) {
  const std::unique_ptr<PacScript> script = PacScript::Load(
      "function " + entry + "(url, host) { return (" + expression +
          ") ? 'PROXY yes:1' : 'DIRECT'; }",
      &FailOnFatal, queries);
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
        FunctionCase{"AllDay", "timeRange(0, 24)", true},
        FunctionCase{"ThisHour", "timeRange(new Date().getHours())", true},
        FunctionCase{"AllDayToTheSecond", "timeRange(0, 0, 0, 23, 59, 60, 'GMT')", true},
        FunctionCase{"NoTime", "timeRange()", false}),
    [](const testing::TestParamInfo<FunctionCase>& info) { return std::string(info.param.name); });

// The clock helpers at fixed times, in a zone two hours east of Greenwich:
// each end included to its last second, every form of the original
// definition's and those browsers read beside them, and GMT.
struct ClockCase {
  const char* name;
  const char* clock;  // the local time, as Date.parse reads it
  const char* expression;
  bool truth;
};

void PrintTo(const ClockCase& clock, std::ostream* out) { *out << clock.name; }

constexpr char kZoneTwoHoursEast[] = "TAV-2";

class PacClock : public testing::TestWithParam<ClockCase> {
 protected:
  void SetUp() override {
    environment_.Set("TZ", kZoneTwoHoursEast);
    environment_.Set("TAVREL_PROXY_SCRIPT_CLOCK", GetParam().clock);
    tzset();
  }
  void TearDown() override {
    environment_.Restore();
    tzset();
  }

 private:
  ScopedEnvironment environment_;
};

TEST_P(PacClock, IncludesEachEnd) {
  EXPECT_EQ(Truth(GetParam().expression), GetParam().truth ? kTrue : kFalse)
      << GetParam().expression << " at " << GetParam().clock;
}

INSTANTIATE_TEST_SUITE_P(
    FixedClock, PacClock,
    testing::Values(
        ClockCase{"HourRangeToItsLastHour", "2009-03-03T17:30:00+02:00", "timeRange(9, 17)", true},
        ClockCase{"HourRangeAfterItsLastHour", "2009-03-03T18:00:00+02:00", "timeRange(9, 17)",
                  false},
        ClockCase{"HourRangeFromItsFirstSecond", "2009-03-03T09:00:00+02:00", "timeRange(9, 17)",
                  true},
        ClockCase{"HourRangeBeforeIt", "2009-03-03T08:59:59+02:00", "timeRange(9, 17)", false},
        ClockCase{"OneHourToItsLastSecond", "2009-03-03T12:59:59+02:00", "timeRange(12)", true},
        ClockCase{"OneHourOver", "2009-03-03T13:00:00+02:00", "timeRange(12)", false},
        ClockCase{"AnHourFromItselfIsThatHour", "2009-03-03T05:30:00+02:00", "timeRange(5, 5)",
                  true},
        ClockCase{"MinuteRangeToItsLastMinute", "2009-03-03T03:34:01+02:00",
                  "timeRange(1, 0, 3, 34)", true},
        ClockCase{"MinuteRangeAfterIt", "2009-03-03T03:35:00+02:00", "timeRange(1, 0, 3, 34)",
                  false},
        ClockCase{"SecondRangeToItsLastSecond", "2009-03-03T00:00:30+02:00",
                  "timeRange(0, 0, 0, 0, 0, 30)", true},
        ClockCase{"SecondRangeAfterIt", "2009-03-03T00:00:31+02:00",
                  "timeRange(0, 0, 0, 0, 0, 30)", false},
        ClockCase{"HoursPastMidnight", "2009-03-03T02:30:00+02:00", "timeRange(22, 2)", true},
        ClockCase{"HoursPastMidnightOver", "2009-03-03T03:00:00+02:00", "timeRange(22, 2)",
                  false},
        ClockCase{"HourInGreenwich", "2009-03-03T14:10:00+02:00",
                  "timeRange(12, 'GMT') && !timeRange(12)", true},
        ClockCase{"HoursInGreenwich", "2009-03-03T19:30:00+02:00",
                  "timeRange(9, 17, 'GMT') && !timeRange(9, 17)", true},
        ClockCase{"TimeRangeOfFiveNumbers", "2009-03-03T03:34:00+02:00",
                  "timeRange(1, 0, 0, 3, 34)", false},
        ClockCase{"DayMonthAndYearAreThatDay", "2009-03-03T12:00:00+02:00",
                  "dateRange(3, 'MAR', 2009)", true},
        ClockCase{"DayMonthAndYearNextDay", "2009-03-04T12:00:00+02:00",
                  "dateRange(3, 'MAR', 2009)", false},
        ClockCase{"DayMonthAndYearNextYear", "2010-03-03T12:00:00+02:00",
                  "dateRange(3, 'MAR', 2009)", false},
        ClockCase{"DayAndMonthEachYear", "2027-12-24T23:59:59+02:00", "dateRange(24, 'DEC')",
                  true},
        ClockCase{"DayAndMonthNextDay", "2027-12-25T00:00:00+02:00", "dateRange(24, 'DEC')",
                  false},
        ClockCase{"MonthAndYear", "1995-10-15T12:00:00+02:00",
                  "dateRange('OCT', 1995) && !dateRange('OCT', 1996)", true},
        ClockCase{"DaysOfMonthsToTheLastDay", "2027-08-15T23:00:00+02:00",
                  "dateRange(1, 'JUN', 15, 'AUG')", true},
        ClockCase{"DaysOfMonthsAfterIt", "2027-08-16T00:00:00+02:00",
                  "dateRange(1, 'JUN', 15, 'AUG')", false},
        ClockCase{"DaysOfMonthsBeforeIt", "2027-05-31T12:00:00+02:00",
                  "dateRange(1, 'JUN', 15, 'AUG')", false},
        ClockCase{"WholeDatesToTheLastDay", "1995-08-15T12:00:00+02:00",
                  "dateRange(1, 'JUN', 1995, 15, 'AUG', 1995)", true},
        ClockCase{"WholeDatesAYearOn", "1996-07-01T12:00:00+02:00",
                  "dateRange(1, 'JUN', 1995, 15, 'AUG', 1995)", false},
        ClockCase{"MonthsOfYearsToTheLastMonth", "1996-03-31T12:00:00+02:00",
                  "dateRange('OCT', 1995, 'MAR', 1996)", true},
        ClockCase{"MonthsOfYearsAfterIt", "1996-04-01T12:00:00+02:00",
                  "dateRange('OCT', 1995, 'MAR', 1996)", false},
        ClockCase{"YearsToTheLastYear", "1997-12-31T23:59:59+02:00", "dateRange(1995, 1997)",
                  true},
        ClockCase{"MonthsRoundTheNewYear", "2027-01-15T12:00:00+02:00",
                  "dateRange('OCT', 'MAR') && !dateRange('APR', 'SEP')", true},
        ClockCase{"YearsDoNotComeRound", "2027-01-15T12:00:00+02:00", "dateRange(2030, 1990)",
                  false},
        ClockCase{"DaysOfTheMonth", "2027-01-15T12:00:00+02:00",
                  "dateRange(15) && dateRange(1, 15) && dateRange(25, 15) && !dateRange(16, 24)",
                  true},
        ClockCase{"DayInGreenwich", "2027-02-01T01:30:00+02:00",
                  "dateRange(1) && dateRange(31, 'GMT') && !dateRange(1, 'GMT')", true},
        ClockCase{"ADayNamedTwiceIsNoDate", "2027-01-15T12:00:00+02:00", "dateRange(15, 1, 'JAN')",
                  false},
        ClockCase{"BoundsOfOtherFieldsAreNoRange", "2027-01-15T12:00:00+02:00",
                  "dateRange(1, 'JAN', 1995, 'DEC')", false},
        ClockCase{"WorkingDays", "2027-01-29T23:59:59+02:00",
                  "weekdayRange('MON', 'FRI') && !weekdayRange('SAT', 'SUN')", true},
        ClockCase{"AfterWorkingDays", "2027-01-30T00:00:00+02:00", "weekdayRange('MON', 'FRI')",
                  false},
        ClockCase{"WeekendRoundTheWeek", "2027-01-31T12:00:00+02:00",
                  "weekdayRange('FRI', 'MON') && !weekdayRange('TUE', 'THU')", true},
        ClockCase{"WeekdayInGreenwich", "2027-01-30T01:00:00+02:00",
                  "weekdayRange('SAT') && weekdayRange('FRI', 'GMT') && "
                  "!weekdayRange('SAT', 'GMT')",
                  true}),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// Answers of the tests' own for the IPv6-aware helpers: nothing is asked of
// the system.
class OwnAnswers : public HostQueries {
 public:
  std::vector<std::string> AddressesOf(std::string_view name, int family) override {
    const auto found = kNames.find(std::string(name));
    return found == kNames.end() ? std::vector<std::string>() : Of(found->second, family);
  }
  std::vector<std::string> OwnAddresses(int family) override { return Of(kOwn, family); }

 private:
  static std::vector<std::string> Of(const std::vector<std::string>& addresses, int family) {
    std::vector<std::string> chosen;
    for (const std::string& address : addresses) {
      const int of = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
      if (family == AF_UNSPEC || family == of) chosen.push_back(address);
    }
    return chosen;
  }
  // As a resolver may give them: IPv4 first.
  inline static const std::map<std::string, std::vector<std::string>> kNames = {
      {"dual.test", {"192.0.2.7", "2001:db8::7"}},
      {"v4.test", {"192.0.2.8"}},
      {"v6.test", {"2001:db8::8"}}};
  inline static const std::vector<std::string> kOwn = {"192.0.2.1", "fe80::1%eth0",
                                                       "2001:db8::1"};
};

OwnAnswers& TheTestsAnswers() {
  static OwnAnswers answers;
  return answers;
}

class Ipv6AwareFunction : public testing::TestWithParam<FunctionCase> {};

TEST_P(Ipv6AwareFunction, AnswersAsWindowsDefinesIt) {
  EXPECT_EQ(Truth(GetParam().expression, "FindProxyForURLEx", TheTestsAnswers()),
            GetParam().truth ? kTrue : kFalse)
      << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(
    OwnAnswers, Ipv6AwareFunction,
    testing::Values(
        FunctionCase{"ArgumentsAreUrlAndHost",
                     "url === 'http://www.example.com/page' && host === 'www.example.com'", true},
        FunctionCase{"ResolvesToEveryAddressIpv6First",
                     "dnsResolveEx('dual.test') === '2001:db8::7;192.0.2.7'", true},
        FunctionCase{"UnresolvedIsEmpty", "dnsResolveEx('none.test') === ''", true},
        FunctionCase{"LegacyResolveStaysIpv4",
                     "dnsResolve('dual.test') === '192.0.2.7' && dnsResolve('v6.test') === null",
                     true},
        FunctionCase{"MyAddressesIpv6First",
                     "myIpAddressEx() === 'fe80::1%eth0;2001:db8::1;192.0.2.1'", true},
        FunctionCase{"LegacyMyAddressStaysIpv4", "myIpAddress() === '192.0.2.1'", true},
        FunctionCase{"ResolvableByIpv6Alone",
                     "isResolvableEx('v6.test') && !isResolvable('v6.test')", true},
        FunctionCase{"NotResolvable", "isResolvableEx('none.test')", false},
        FunctionCase{"InIpv4Prefix", "isInNetEx('192.0.2.7', '192.0.2.0/24')", true},
        FunctionCase{"OutsideIpv4Prefix", "isInNetEx('192.0.2.7', '192.0.3.0/24')", false},
        FunctionCase{"InIpv6Prefix", "isInNetEx('2001:db8::7', '2001:db8::/32')", true},
        FunctionCase{"OutsideIpv6Prefix", "isInNetEx('2001:db9::7', '2001:db8::/32')", false},
        FunctionCase{"PrefixToTheBit",
                     "isInNetEx('192.0.2.7', '192.0.2.7/32') && !isInNetEx('192.0.2.6', "
                     "'192.0.2.7/32') && isInNetEx('10.1.1.1', '0.0.0.0/0') && "
                     "isInNetEx('192.0.2.127', '192.0.2.0/25') && !isInNetEx('192.0.2.128', "
                     "'192.0.2.0/25')",
                     true},
        FunctionCase{"FamiliesDiffer", "isInNetEx('192.0.2.7', '::/0')", false},
        FunctionCase{"PrefixNotWellFormed",
                     "isInNetEx('192.0.2.7', '192.0.2.0') || isInNetEx('192.0.2.7', "
                     "'192.0.2.0/33') || isInNetEx('192.0.2.7', '/24') || isInNetEx('192.0.2.7', "
                     "'192.0.2.0/x')",
                     false},
        FunctionCase{"NameInPrefix",
                     "isInNetEx('v6.test', '2001:db8::/32') && isInNetEx('dual.test', "
                     "'192.0.2.0/24') && !isInNetEx('none.test', '::/0')",
                     true},
        FunctionCase{"OwnAddressesInPrefix",
                     "isInNetEx(myIpAddressEx(), 'fe80::/10') && "
                     "!isInNetEx(myIpAddressEx(), '10.0.0.0/8')",
                     true},
        FunctionCase{"SortsAsTheDocumentationShows",
                     "sortIpAddressList('2001:4898:28:3:201:2ff:feea:fc14; 157.59.139.22; "
                     "fe80::5efe:157.59.139.22') === "
                     "'fe80::5efe:157.59.139.22;2001:4898:28:3:201:2ff:feea:fc14;157.59.139.22'",
                     true},
        FunctionCase{"SortsByPrecedenceThenScope",
                     "sortIpAddressList('fc00::1;2002::1;2001:db8::1;fe80::1;::1') === "
                     "'::1;fe80::1;2001:db8::1;2002::1;fc00::1'",
                     true},
        FunctionCase{"SortsIpv4LoopbackFirstThenByValue",
                     "sortIpAddressList('10.0.0.2;192.0.2.1;10.0.0.10;127.0.0.1') === "
                     "'127.0.0.1;10.0.0.2;10.0.0.10;192.0.2.1'",
                     true},
        FunctionCase{"SortingANameIsEmpty",
                     "sortIpAddressList('v4.test;192.0.2.1') === '' && "
                     "sortIpAddressList('') === ''",
                     true},
        FunctionCase{"ClientVersion", "getClientVersion() === '1.0'", true}),
    [](const testing::TestParamInfo<FunctionCase>& info) { return std::string(info.param.name); });

// Windows' client gives the IPv6-aware helpers to FindProxyForURLEx alone:
// the legacy entry point, and the script's own code as it loads, cannot
// call them.
TEST(Ipv6AwareFunction, AnswersOnlyInsideFindProxyForURLEx) {
  for (const char* call : {"dnsResolveEx('v4.test')", "myIpAddressEx()",
                           "isResolvableEx('v4.test')", "isInNetEx('192.0.2.1', '192.0.2.0/24')",
                           "sortIpAddressList('192.0.2.1')", "getClientVersion()"}) {
    const std::unique_ptr<PacScript> legacy = PacScript::Load(
        std::string("function FindProxyForURL(url, host) { return ") + call + " ? 'DIRECT' : ''; }",
        &FailOnFatal, TheTestsAnswers());
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->Run("http://a/", "a"), std::nullopt) << call;
    EXPECT_EQ(PacScript::Load(std::string("var early = ") + call +
                                  "; function FindProxyForURLEx(url, host) { return 'DIRECT'; }",
                              &FailOnFatal, TheTestsAnswers()),
              nullptr)
        << call;
  }
}

// A script's text in the encodings people save it in, with a character
// past ASCII in a comment and in a string, which must read as that
// character; the host and the URL stay the strings they were.
struct EncodingCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const EncodingCase& encoding, std::ostream* out) { *out << encoding.name; }

// The script, its "ü" (U+00FC) and "€" (U+20AC) in the bytes given.
std::string ScriptWith(const std::string& uUmlaut, const std::string& euro) {
  return "// Proxy f" + uUmlaut + "r alle\n"
         "function FindProxyForURL(url, host) {\n"
         "  var ok = 'f" + uUmlaut + "r' === 'f\\u00fcr' && '" + euro + "' === '\\u20ac' &&\n"
         "      host === 'www.example.com' && url === 'http://www.example.com/page';\n"
         "  return ok ? 'PROXY yes:1' : 'DIRECT';\n"
         "}\n";
}

// text, which is ASCII but for the two characters' own bytes, in UTF-16.
std::string Utf16(const std::string& ascii, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    char16_t unit = static_cast<unsigned char>(ascii[i]);
    if (ascii[i] == '\x01') unit = u'\u00fc';
    if (ascii[i] == '\x02') unit = u'\u20ac';
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

class PacScriptEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(PacScriptEncoding, ReadsTheCharactersAsSaved) {
  const std::unique_ptr<PacScript> script =
      PacScript::Load(PacScriptText(GetParam().bytes), &FailOnFatal, SystemHostQueries());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->Run("http://www.example.com/page", "www.example.com"), kTrue);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, PacScriptEncoding,
    testing::Values(
        EncodingCase{"Windows1252", ScriptWith("\xFC", "\x80")},
        EncodingCase{"Utf8", ScriptWith("\xC3\xBC", "\xE2\x82\xAC")},
        EncodingCase{"Utf8WithMark", "\xEF\xBB\xBF" + ScriptWith("\xC3\xBC", "\xE2\x82\xAC")},
        EncodingCase{"Utf16LittleEndianWithMark", Utf16(ScriptWith("\x01", "\x02"), true)},
        EncodingCase{"Utf16BigEndianWithMark", Utf16(ScriptWith("\x01", "\x02"), false)}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// What the decoding does with bytes that are not text in their encoding.
TEST(PacScriptText, KeepsEveryCharacterItCan) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xEF\xBB\xBF", ""},
      // The five codes Windows-1252 leaves out stand for themselves.
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"caf\xE9 \x93quoted\x94", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D"},
      // Marked as UTF-8, a byte that is not becomes U+FFFD.
      {"\xEF\xBB\xBF" "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A lone surrogate becomes U+FFFD; a last odd byte is dropped.
      {std::string("\xFF\xFE" "a\0\x00\xD8" "b\0z", 9), "a\xEF\xBF\xBD" "b"},
      {std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8), "a\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(PacScriptText(c.bytes), c.text) << c.bytes;
}

struct EntryCase {
  const char* name;
  const char* script;
  std::vector<std::string> answer;
};

void PrintTo(const EntryCase& entry, std::ostream* out) { *out << entry.name; }

class PacEntryPoint : public testing::TestWithParam<EntryCase> {};

TEST_P(PacEntryPoint, IsTheOneWindowsCalls) {
  const std::unique_ptr<PacScript> script =
      PacScript::Load(GetParam().script, &FailOnFatal, TheTestsAnswers());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->Run("http://a/", "a"), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, PacEntryPoint,
    testing::Values(
        EntryCase{"OnlyTheExtendedOne",
                  "function FindProxyForURLEx(url, host) { return 'PROXY ex:1'; }",
                  {"http://ex:1"}},
        EntryCase{"BothDisagreeingTheExtendedOneAnswers",
                  "function FindProxyForURL(url, host) { return 'PROXY legacy:1'; }"
                  "function FindProxyForURLEx(url, host) { return 'DIRECT'; }",
                  {"direct://"}},
        EntryCase{"TheExtendedOneCallsTheLegacyHelpers",
                  "function FindProxyForURLEx(url, host) {"
                  "  return isPlainHostName(host) && dnsResolve('v4.test') === '192.0.2.8' &&"
                  "      isInNet('v4.test', '192.0.2.0', '255.255.255.0') ?"
                  "      'PROXY ex:1' : 'DIRECT';"
                  "}",
                  {"http://ex:1"}},
        EntryCase{"TheExtendedOneNamesAnIpv6Proxy",
                  "function FindProxyForURLEx(url, host) {"
                  "  return 'PROXY [' + dnsResolveEx('v6.test') + ']:8080';"
                  "}",
                  {"http://[2001:db8::8]:8080"}}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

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
        FailingCase{"EntryPointNotAFunction",
                    "var FindProxyForURLEx = 'DIRECT'; var FindProxyForURL = 'DIRECT';", false},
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
