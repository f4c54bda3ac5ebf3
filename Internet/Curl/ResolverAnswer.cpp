#include "ResolverAnswer.h"

AnswerLine ReadAnswerLine(std::string_view line, ResolverAnswer& answer) {
  if (line.starts_with(kRouteLine) && answer.entries.size() < kMostRouteEntries) {
    answer.entries.emplace_back(line.substr(kRouteLine.size()));
    return AnswerLine::More;
  }
  if (line == kEndLine) return AnswerLine::Last;
  if (!line.starts_with(kEndLine) || line.size() == kEndLine.size() ||
      line[kEndLine.size()] != ' ')
    return AnswerLine::Unreadable;
  answer.failure = LookupFailureFromWord(line.substr(kEndLine.size() + 1));
  if (!answer.failure) return AnswerLine::Unreadable;
  answer.entries.clear();
  return AnswerLine::Last;
}
