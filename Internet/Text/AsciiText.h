// Text as the internet layer reads it, the client and the proxy resolver
// alike: ASCII only, so that no locale may change how a URL's scheme or host,
// a header or a proxy script's answer reads. Runtime's UpperCase and SameText
// are the program's own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

// Whether a and b are the same text but for the case of ASCII letters.
inline bool AsciiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// The blanks Trim takes off. HTTP's optional white space is space and tab
// only: a CR left in a header line is the peer's, not a blank.
inline constexpr std::string_view kSpaceAndTab = " \t";
// Space, tab and line ends: what a proxy script's answer, its address lists
// and a settings file's lines may carry around their words.
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

// text without the characters of blanks at either end.
std::string_view Trim(std::string_view text, std::string_view blanks);

// A port as a URL or a list of exceptions writes it: decimal digits only
// (leading zeros are taken), from 1 to 65535; nullopt for anything else,
// a sign, a blank or an empty text among them.
std::optional<std::uint16_t> PortNumber(std::string_view text);
