// How the internet client asks tavrel-proxy-resolver, a process of its own,
// for a URL's proxies: over a socket pair that is the resolver's standard
// input, one request at a time.
//
//   request:  URL "\n"
//   answer:   ("route " ENTRY "\n") at most kMostRouteEntries times, then
//             optionally "same-for " SCOPE "\n", then
//             "end\n", or "end " REASON "\n" when the lookup was given up
//   notice:   "changed\n", between answers, at any time
//
// ENTRY is a proxy as libcurl takes it ("http://host:3128", "socks5://host:1080")
// or "direct://". An answer with no entry means direct. SCOPE says which
// other URLs the same answer holds for, until a notice: "all" (the settings
// name no proxy) or "origin" (those of the same scheme, host and port:
// manual settings); without it, the answer is for this URL alone (a proxy
// script's). The notice says that the settings or the network changed, so
// that no answer given before holds any longer. The client reads no line
// longer than kLongestAnswerLine; anything else is not an answer.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The resolver's file, which is installed beside the client module.
inline constexpr char kProxyResolverFile[] = "tavrel-proxy-resolver";

// No real proxy list is longer; the rest of a longer one is not read.
inline constexpr std::size_t kMostRouteEntries = 100;
// A line of the answer with its newline: a host name has at most 253 bytes.
inline constexpr std::size_t kLongestAnswerLine = 1024;
// A request with its newline. The client checks URLs up to 512 KiB.
inline constexpr std::size_t kLongestRequest = 1024 * 1024;

inline constexpr std::string_view kRouteLine = "route ";
inline constexpr std::string_view kEndLine = "end";

inline constexpr std::string_view kSameForLine = "same-for ";
inline constexpr std::string_view kChangedLine = "changed";

// Which other URLs an answer holds for, until the settings or the network
// change.
enum class AnswerScope {
  ThisUrl,  // a proxy script's: it may look at the whole URL
  Origin,   // the same scheme, host and port
  All,      // every URL
};

inline constexpr std::array<std::string_view, 3> kAnswerScopeWords = {"", "origin", "all"};

constexpr std::string_view AnswerScopeWord(AnswerScope scope) {
  return kAnswerScopeWords[static_cast<std::size_t>(scope)];
}

constexpr std::optional<AnswerScope> AnswerScopeFromWord(std::string_view word) {
  for (std::size_t i = 1; i < kAnswerScopeWords.size(); ++i)
    if (kAnswerScopeWords[i] == word) return static_cast<AnswerScope>(i);
  return std::nullopt;
}

// Why a lookup went direct when the settings named a proxy script.
enum class LookupFailure {
  ScriptUnreachable,  // the script could not be fetched
  ScriptServerSilent,  // its server sent nothing for kLongestScriptSilenceSeconds
  ScriptTooLarge,     // larger than kLargestScript bytes
  ScriptFailed,       // it did not load or run, or ran out of memory
};

// The word each reason is sent as: fixed words, never anything from the
// settings, the script or the URL, which may hold a password.
inline constexpr std::array<std::string_view, 4> kLookupFailureWords = {
    "unreachable", "silent", "too-large", "failed"};

constexpr std::string_view LookupFailureWord(LookupFailure failure) {
  return kLookupFailureWords[static_cast<std::size_t>(failure)];
}

constexpr std::optional<LookupFailure> LookupFailureFromWord(std::string_view word) {
  for (std::size_t i = 0; i < kLookupFailureWords.size(); ++i)
    if (kLookupFailureWords[i] == word) return static_cast<LookupFailure>(i);
  return std::nullopt;
}

// The bounds a lookup keeps, as Windows' client keeps them: the client ends
// the resolver when a whole lookup outlasts kLongestLookupSeconds; the
// resolver gives a script's server up after kLongestScriptSilenceSeconds
// without a byte and refuses a script over kLargestScript bytes.
inline constexpr int kLongestLookupSeconds = 60;
inline constexpr int kLongestScriptSilenceSeconds = 30;
inline constexpr int kLongestScriptConnectSeconds = 60;
inline constexpr std::size_t kLargestScript = 1024 * 1024;
