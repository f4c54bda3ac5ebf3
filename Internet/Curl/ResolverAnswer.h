// The client's reading of the proxy resolver's answer to one lookup
// (ResolverProtocol.h), a line at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ResolverProtocol.h"

// The entries, at most kMostRouteEntries, why the resolver gave up, if it
// did (then with no entry), and which other URLs the answer holds for.
struct ResolverAnswer {
  std::vector<std::string> entries;
  std::optional<LookupFailure> failure;
  AnswerScope scope = AnswerScope::ThisUrl;
};

enum class AnswerLine {
  More,        // a route or the answer's scope: the answer goes on
  Changed,     // the notice that the settings or the network changed
  Last,        // its end: the answer is whole
  Unreadable,  // no line of an answer: the resolver cannot be trusted further
};

// Takes one line of the answer, without its newline, into answer. A route
// past the first kMostRouteEntries is no line of an answer.
AnswerLine ReadAnswerLine(std::string_view line, ResolverAnswer& answer);
