// Lower case for the ASCII letters only, as URL schemes, host names and
// header names compare: no locale may change them.
#pragma once

#include <string>

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}
