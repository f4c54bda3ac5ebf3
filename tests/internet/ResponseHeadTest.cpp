// The response head's reading of what a server or proxy sends: the realm of
// a proxy's challenge, and the header lines that make a response refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResponseHead.h"

namespace {

struct RealmCase {
  const char* name;
  std::vector<std::string> challenges;  // Proxy-Authenticate values
  std::string realm;
};

void PrintTo(const RealmCase& row, std::ostream* out) { *out << row.name; }

class ProxyRealm : public testing::TestWithParam<RealmCase> {};

TEST_P(ProxyRealm, IsTheFirstChallengesRealm) {
  ResponseHead head(407);
  head.AddLine("Content-Length: 0");
  for (const std::string& challenge : GetParam().challenges)
    head.AddLine("Proxy-Authenticate: " + challenge);
  EXPECT_EQ(head.ProxyRealm(), GetParam().realm);
}

// A 100 KB run of "a=a=" is read in one pass: it took seconds when each "="
// looked back to the start.
const std::string kLongAssignments = [] {
  std::string text = "Basic ";
  while (text.size() < 100 * 1000) text += "a=";
  return text + "a";
}();

INSTANTIATE_TEST_SUITE_P(
    Challenges, ProxyRealm,
    testing::Values(
        RealmCase{"Quoted", {"Basic realm=\"Office proxy\""}, "Office proxy"},
        RealmCase{"Token", {"Basic Realm=office"}, "office"},
        RealmCase{"EscapedQuote", {"Basic realm=\"say \\\"hi\\\"\""}, "say \"hi\""},
        RealmCase{"AfterOtherParameters",
                  {"Digest nonce=\"a=b, c\", qop=auth, realm=\"x\""},
                  "x"},
        RealmCase{"NotInsideAQuotedValue",
                  {"Digest nonce=\"a, realm=fake\", realm=\"real\""},
                  "real"},
        RealmCase{"BlanksAroundTheEquals", {"Basic realm =\t\"Office proxy\""}, "Office proxy"},
        RealmCase{"NotAToken68", {"Negotiate realm==", "Basic realm=office"}, "office"},
        RealmCase{"NoRealm", {"NTLM", "Negotiate"}, ""},
        RealmCase{"LongAssignmentsThenARealm",
                  {kLongAssignments, kLongAssignments, "Basic realm=\"late\""},
                  "late"}),
    [](const testing::TestParamInfo<RealmCase>& info) {
      return std::string(info.param.name);
    });

struct LineCase {
  const char* line;
  bool refused;
};

// Any transfer-coding but chunked, and a length no count holds, refuse the
// response; other lines, odd as they may be, do not.
TEST(ResponseHeadLines, RefusedForCodingsAndLengthsTheClientCannotTake) {
  const LineCase cases[] = {
      {"Transfer-Encoding: chunked", false},
      {"transfer-encoding:  Chunked ", false},
      {"Transfer-Encoding: gzip, chunked", true},
      {"Transfer-Encoding: identity", true},
      {"Transfer-Encoding: x-unknown", true},
      {"Content-Length: 9223372036854775807", false},
      {"Content-Length: 0009223372036854775807", false},
      {"Content-Length: 9223372036854775808", true},
      {"Content-Length: 18446744073709551615", true},
      {"Content-Length: 99999999999999999999", true},
      {"Content-Length: 12", false},
      {"Content-Encoding: gzip", false},
      {"X-Transfer-Encoding: gzip", false},
  };
  for (const LineCase& line : cases)
    EXPECT_EQ(ResponseHead::RefusedLine(line.line), line.refused) << line.line;
}

}  // namespace
