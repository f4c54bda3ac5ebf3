// Any bytes as the resolver's answer to one lookup, read as the client reads
// them: a line at a time, none as long as kLongestAnswerLine. The answer
// keeps at most kMostRouteEntries entries, none with a line break, and none
// at all when the resolver gave up.
#include <string>

#include "FuzzInput.h"
#include "ResolverAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view received = InputText(data, size);
  ResolverAnswer answer;
  for (;;) {
    const std::size_t newline = received.find('\n');
    if (std::min(newline, received.size()) >= kLongestAnswerLine || newline == std::string_view::npos)
      return 0;  // no answer: the resolver is ended
    const AnswerLine read = ReadAnswerLine(received.substr(0, newline), answer);
    received.remove_prefix(newline + 1);
    Expect(answer.entries.size() <= kMostRouteEntries, "at most kMostRouteEntries entries");
    if (read == AnswerLine::Unreadable) return 0;
    if (read == AnswerLine::Last) break;
  }
  Expect(!answer.failure || answer.entries.empty(), "a lookup given up has no entry");
  for (const std::string& entry : answer.entries)
    Expect(entry.find('\n') == std::string::npos && entry.size() < kLongestAnswerLine,
           "an entry is one line's");
  return 0;
}
