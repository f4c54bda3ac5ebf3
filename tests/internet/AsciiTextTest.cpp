// The text helpers the client and the proxy resolver share: trimming with
// each caller's blanks, and ports as URLs and exception lists write them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AsciiText.h"

namespace {

using namespace std::string_view_literals;

struct TrimCase {
  const char* name;
  std::string_view text;
  std::string_view blanks;
  std::string_view trimmed;
};

void PrintTo(const TrimCase& row, std::ostream* out) { *out << row.name; }

class Trimming : public testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, TakesOffTheBlanksAtBothEndsOnly) {
  EXPECT_EQ(Trim(GetParam().text, GetParam().blanks), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Blanks, Trimming,
    testing::Values(
        TrimCase{"SpaceAndTabAtBothEnds", " \t a b\t ", kSpaceAndTab, "a b"},
        // A CR left in a header line belongs to the value.
        TrimCase{"HeaderKeepsItsCr", " value\r", kSpaceAndTab, "value\r"},
        TrimCase{"HeaderKeepsItsLf", "\nvalue", kSpaceAndTab, "\nvalue"},
        TrimCase{"AnswerLosesLineEnds", "\r\n\tPROXY a:80 \r\n", kWhiteSpace, "PROXY a:80"},
        TrimCase{"NulIsNoBlank", " \0a\0 "sv, kWhiteSpace, "\0a\0"sv},
        TrimCase{"OnlyBlanks", " \t\r\n", kWhiteSpace, ""},
        TrimCase{"Empty", "", kWhiteSpace, ""},
        TrimCase{"NothingToTrim", "a", kSpaceAndTab, "a"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

struct PortCase {
  const char* name;
  std::string_view text;
  std::optional<std::uint16_t> port;
};

void PrintTo(const PortCase& row, std::ostream* out) { *out << row.name; }

class Ports : public testing::TestWithParam<PortCase> {};

TEST_P(Ports, AreDigitsFromOneTo65535) { EXPECT_EQ(PortNumber(GetParam().text), GetParam().port); }

INSTANTIATE_TEST_SUITE_P(
    Texts, Ports,
    testing::Values(PortCase{"Lowest", "1", 1}, PortCase{"Highest", "65535", 65535},
                    PortCase{"LeadingZeros", "00080", 80}, PortCase{"Zero", "0", std::nullopt},
                    PortCase{"ZeroWithZeros", "000", std::nullopt},
                    PortCase{"AboveHighest", "65536", std::nullopt},
                    PortCase{"BeyondAnyNumber", "99999999999999999999999", std::nullopt},
                    PortCase{"Empty", "", std::nullopt}, PortCase{"Plus", "+80", std::nullopt},
                    PortCase{"Minus", "-80", std::nullopt},
                    PortCase{"MinusZero", "-0", std::nullopt},
                    PortCase{"LeadingBlank", " 80", std::nullopt},
                    PortCase{"TrailingBlank", "80 ", std::nullopt},
                    PortCase{"HexPrefix", "0x50", std::nullopt},
                    PortCase{"TrailingLetter", "80a", std::nullopt},
                    PortCase{"InnerNul", "8\0"sv, std::nullopt}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

}  // namespace
