// Lower case for the ASCII letters only, as URL schemes, host names, header
// names and proxy scripts' answers compare: no locale may change them. The
// internet layer's one case folding; Runtime's UpperCase and SameText are the
// program's own.
#pragma once

#include <algorithm>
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
