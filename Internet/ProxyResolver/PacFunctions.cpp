#include "PacFunctions.h"

#include <duktape.h>
#include <sys/socket.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "HostQueries.h"
#include "PacAddresses.h"
// kPacLibrary: the helpers that need no system call, written in the
// script's language (PacLibrary.js), made into a header by the build.
#include "PacLibrary.h"

namespace {

// The queries the script's heap was given, and whether FindProxyForURLEx
// is running, kept in its stash.
constexpr char kQueriesKey[] = "hostQueries";
constexpr char kExtendedEntryKey[] = "extendedEntryRunning";
// What getClientVersion answers: the version of Windows' helpers these are.
constexpr char kClientVersion[] = "1.0";

HostQueries& QueriesOf(duk_context* context) {
  duk_push_global_stash(context);
  duk_get_prop_string(context, -1, kQueriesKey);
  auto* queries = static_cast<HostQueries*>(duk_get_pointer(context, -1));
  duk_pop_2(context);
  return *queries;
}

bool KeepQueries(duk_context* context, HostQueries& queries) {
  duk_push_global_stash(context);
  duk_push_pointer(context, &queries);
  const bool kept = duk_put_prop_string(context, -2, kQueriesKey) != 0;
  duk_pop(context);
  return kept;
}

bool ExtendedEntryRunning(duk_context* context) {
  duk_push_global_stash(context);
  duk_get_prop_string(context, -1, kExtendedEntryKey);
  const bool running = duk_get_boolean(context, -1) != 0;
  duk_pop_2(context);
  return running;
}

// Where an error is thrown, duktape leaves the C++ frames by longjmp: a
// native function owns nothing while it may throw. Its answer waits here
// while it is pushed, which throws when the heap is full.
std::string& Answer() {
  thread_local std::string answer;
  return answer;
}

duk_ret_t PushAnswer(duk_context* context) {
  duk_push_lstring(context, Answer().data(), Answer().size());
  return 1;
}

std::string_view Argument(duk_context* context, duk_idx_t index) {
  duk_size_t length = 0;
  const char* text = duk_safe_to_lstring(context, index, &length);
  return {text, length};
}

duk_ret_t DnsResolve(duk_context* context) {
  HostQueries& queries = QueriesOf(context);
  const std::string_view name = Argument(context, 0);
  bool found = false;
  {
    const std::vector<std::string> addresses = queries.AddressesOf(name, AF_INET);
    found = !addresses.empty();
    if (found) Answer() = addresses.front();
  }
  if (!found) {
    duk_push_null(context);
    return 1;
  }
  return PushAnswer(context);
}

duk_ret_t MyIpAddress(duk_context* context) {
  HostQueries& queries = QueriesOf(context);
  {
    const std::vector<std::string> addresses = queries.OwnAddresses(AF_INET);
    Answer() = addresses.empty() ? "127.0.0.1" : addresses.front();
  }
  return PushAnswer(context);
}

duk_ret_t DnsResolveEx(duk_context* context) {
  HostQueries& queries = QueriesOf(context);
  const std::string_view name = Argument(context, 0);
  Answer() = Ipv6FirstList(queries.AddressesOf(name, AF_UNSPEC));
  return PushAnswer(context);
}

duk_ret_t MyIpAddressEx(duk_context* context) {
  HostQueries& queries = QueriesOf(context);
  Answer() = Ipv6FirstList(queries.OwnAddresses(AF_UNSPEC));
  return PushAnswer(context);
}

duk_ret_t IsResolvableEx(duk_context* context) {
  HostQueries& queries = QueriesOf(context);
  const std::string_view name = Argument(context, 0);
  const bool resolvable = !queries.AddressesOf(name, AF_UNSPEC).empty();
  duk_push_boolean(context, resolvable);
  return 1;
}

// An address, a ';'-separated list of them (as myIpAddressEx gives), or a
// name, whose addresses are asked for: true when one of them is in prefix.
bool AnyAddressInPrefix(HostQueries& queries, std::string_view host, std::string_view prefix) {
  for (const std::string_view entry : ListEntries(host)) {
    if (IsAddress(entry)) {
      if (AddressInPrefix(entry, prefix)) return true;
      continue;
    }
    for (const std::string& address : queries.AddressesOf(entry, AF_UNSPEC))
      if (AddressInPrefix(address, prefix)) return true;
  }
  return false;
}

duk_ret_t IsInNetEx(duk_context* context) {
  HostQueries& queries = QueriesOf(context);
  const std::string_view host = Argument(context, 0);
  const std::string_view prefix = Argument(context, 1);
  const bool inPrefix = AnyAddressInPrefix(queries, host, prefix);
  duk_push_boolean(context, inPrefix);
  return 1;
}

duk_ret_t SortIpAddressList(duk_context* context) {
  Answer() = SortedAddressList(Argument(context, 0)).value_or("");
  return PushAnswer(context);
}

duk_ret_t GetClientVersion(duk_context* context) {
  duk_push_string(context, kClientVersion);
  return 1;
}

duk_ret_t ShExpMatch(duk_context* context) {
  duk_push_boolean(context, ShellPatternMatches(Argument(context, 0), Argument(context, 1)));
  return 1;
}

struct Native {
  const char* name;
  duk_c_function function;
  duk_idx_t arguments;
  // Windows' client gives the IPv6-aware helpers to FindProxyForURLEx only.
  bool extendedEntryOnly;
};

constexpr Native kNatives[] = {
    {"dnsResolve", &DnsResolve, 1, false},
    {"myIpAddress", &MyIpAddress, 0, false},
    {"shExpMatch", &ShExpMatch, 2, false},
    {"dnsResolveEx", &DnsResolveEx, 1, true},
    {"myIpAddressEx", &MyIpAddressEx, 0, true},
    {"isResolvableEx", &IsResolvableEx, 1, true},
    {"isInNetEx", &IsInNetEx, 2, true},
    {"sortIpAddressList", &SortIpAddressList, 1, true},
    {"getClientVersion", &GetClientVersion, 0, true},
};

// What the script calls for each of them, its magic the native's place in
// kNatives: the native, where it answers now.
duk_ret_t CallNative(duk_context* context) {
  const Native& native = kNatives[duk_get_current_magic(context)];
  if (native.extendedEntryOnly && !ExtendedEntryRunning(context))
    return duk_error(context, DUK_ERR_REFERENCE_ERROR, "%s is defined for FindProxyForURLEx only",
                     native.name);
  return native.function(context);
}

bool AddNatives(duk_context* context) {
  for (std::size_t i = 0; i < std::size(kNatives); ++i) {
    duk_push_c_function(context, &CallNative, kNatives[i].arguments);
    duk_set_magic(context, -1, static_cast<duk_int_t>(i));
    if (!duk_put_global_string(context, kNatives[i].name)) return false;
  }
  return true;
}

// A test's fixed time for the clock helpers, from the environment.
bool AddFixedClock(duk_context* context) {
  const char* fixed = std::getenv(kFixedClockVariable);
  if (!fixed) return true;
  duk_push_string(context, fixed);
  return duk_put_global_string(context, "pacFixedClock") != 0;
}

}  // namespace

bool ShellPatternMatches(std::string_view text, std::string_view pattern) {
  // The last '*' seen and where in text it was tried from: on a mismatch the
  // star takes one more character, and nothing before it is tried again.
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t starText = 0;
  // A '*' in the pattern is a wildcard before it is a character: a '*' in
  // the text is not its literal match.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool AddPacFunctions(duk_hthread* context, HostQueries& queries) {
  if (!KeepQueries(context, queries) || !AddNatives(context) ||
      !AddFixedClock(context))
    return false;
  const bool defined =
      duk_peval_lstring(context, kPacLibrary, sizeof kPacLibrary - 1) == 0;
  duk_pop(context);
  return defined;
}

void SetExtendedEntryRunning(duk_hthread* context, bool running) {
  duk_push_global_stash(context);
  duk_push_boolean(context, running);
  duk_put_prop_string(context, -2, kExtendedEntryKey);
  duk_pop(context);
}
