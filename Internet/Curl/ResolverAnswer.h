// The client's reading of the proxy resolver's answer to one lookup
// (ResolverProtocol.h), a line at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ResolverProtocol.h"

// The entries, at most kMostRouteEntries, and why the resolver gave up, if
// it did (then with no entry).
struct ResolverAnswer {
  std::vector<std::string> entries;
  std::optional<LookupFailure> failure;
};

enum class AnswerLine {
  More,        // a route: the answer goes on
  Last,        // its end: the answer is whole
  Unreadable,  // no line of an answer: the resolver cannot be trusted further
};

// Takes one line of the answer, without its newline, into answer. A route
// past the first kMostRouteEntries is no line of an answer.
AnswerLine ReadAnswerLine(std::string_view line, ResolverAnswer& answer);
