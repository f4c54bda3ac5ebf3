// shExpMatch against a plain reference matcher: the input is the text, a
// NUL, then the pattern ('*' any run, '?' any one character). Both must give
// the same answer for every text and pattern.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "PacFunctions.h"

namespace {

// matches[j]: whether the text read so far matches the pattern's first j
// characters. Quadratic, plainly right.
bool ReferenceMatches(std::string_view text, std::string_view pattern) {
  std::vector<char> matches(pattern.size() + 1, 0);
  matches[0] = 1;
  for (std::size_t j = 0; j < pattern.size() && pattern[j] == '*'; ++j) matches[j + 1] = 1;
  for (const char c : text) {
    std::vector<char> next(pattern.size() + 1, 0);
    for (std::size_t j = 0; j < pattern.size(); ++j) {
      if (pattern[j] == '*')
        next[j + 1] = next[j] || matches[j + 1];
      else
        next[j + 1] = matches[j] && (pattern[j] == '?' || pattern[j] == c);
    }
    matches = std::move(next);
  }
  return matches[pattern.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = InputText(data, size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string_view pattern =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  Expect(ShellPatternMatches(text, pattern) == ReferenceMatches(text, pattern),
         "shExpMatch answers as the reference matcher");
  return 0;
}
