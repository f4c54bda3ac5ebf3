#include "PacFunctions.h"

#include <duktape.h>
#include <sys/socket.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "HostQueries.h"
#include "PacAddresses.h"

namespace {

// The helpers that need no system call, written in the script's language.
constexpr char kScriptedFunctions[] = R"js(
function isPlainHostName(host) {
  return String(host).indexOf('.') < 0;
}
function dnsDomainIs(host, domain) {
  host = String(host);
  domain = String(domain);
  return host.length >= domain.length &&
      host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host);
  hostdom = String(hostdom);
  return host === hostdom ||
      (host.indexOf('.') < 0 && hostdom.substring(0, host.length + 1) === host + '.');
}
function dnsDomainLevels(host) {
  return String(host).split('.').length - 1;
}
function isResolvable(host) {
  return dnsResolve(host) !== null;
}
function convert_addr(address) {
  var parts = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(address));
  if (!parts) return null;
  var value = 0;
  for (var i = 1; i <= 4; i++) {
    if (Number(parts[i]) > 255) return null;
    value = value * 256 + Number(parts[i]);
  }
  return value;
}
function isInNet(host, pattern, mask) {
  var address = convert_addr(host) !== null ? String(host) : dnsResolve(host);
  if (address === null) return false;
  var a = convert_addr(address), p = convert_addr(pattern), m = convert_addr(mask);
  if (a === null || p === null || m === null) return false;
  return ((a & m) >>> 0) === ((p & m) >>> 0);
}
function alert(message) {}

var pacDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var pacMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT',
                 'NOV', 'DEC'];

// The time the clock helpers read: the system's, unless pacFixedClock (set
// from the environment, for tests) names another.
function pacClock() {
  var fixed = typeof pacFixedClock === 'string' ? Date.parse(pacFixedClock) : NaN;
  return isNaN(fixed) ? new Date() : new Date(fixed);
}
// The arguments without a last "GMT", and whether it was there.
function pacTimeArguments(given) {
  var list = Array.prototype.slice.call(given);
  var gmt = list.length > 0 && String(list[list.length - 1]).toUpperCase() === 'GMT';
  if (gmt) list.pop();
  return {list: list, gmt: gmt, now: pacClock()};
}
// Whether value lies from first to last, both included; a range whose last
// comes before its first wraps around (FRI to MON, OCT to MAR, 22 to 2).
function pacWithin(value, first, last) {
  return first <= last ? first <= value && value <= last : value >= first || value <= last;
}

function weekdayRange() {
  var a = pacTimeArguments(arguments);
  if (a.list.length < 1 || a.list.length > 2) return false;
  var today = a.gmt ? a.now.getUTCDay() : a.now.getDay();
  var first = pacDays.indexOf(String(a.list[0]).toUpperCase());
  var last = a.list.length > 1 ? pacDays.indexOf(String(a.list[1]).toUpperCase()) : first;
  if (first < 0 || last < 0) return false;
  return pacWithin(today, first, last);
}

// One argument of dateRange as {field, value}: a year (the full year, past
// 31), a month (JAN to DEC) or a day of the month (1 to 31).
function pacDatePart(argument) {
  var month = pacMonths.indexOf(String(argument).toUpperCase());
  if (month >= 0) return {field: 1, value: month};
  var number = Number(argument);
  if (isNaN(number) || number < 1 || number !== Math.floor(number)) return null;
  return number <= 31 ? {field: 2, value: number} : {field: 0, value: number};
}
// The year, month and day that parts name, null for those they leave out;
// null when they name one twice.
function pacDateFields(parts) {
  var fields = [null, null, null];
  for (var i = 0; i < parts.length; i++) {
    if (fields[parts[i].field] !== null) return null;
    fields[parts[i].field] = parts[i].value;
  }
  return fields;
}
// date's fields that named names, as one number that orders them: year,
// then month, then day.
function pacDateKey(named, date) {
  var key = 0;
  for (var i = 0; i < 3; i++) key = key * [10000, 100, 100][i] + (named[i] === null ? 0 : date[i]);
  return key;
}
// dateRange(day), (month), (year), and a day with its month, or with its
// month and year, are true on the days they name; two such bounds that name
// the same fields (day1, day2; day1, month1, day2, month2; month1, year1,
// month2, year2; ...) from the first day to the last, both included.
function dateRange() {
  var a = pacTimeArguments(arguments);
  var parts = [];
  for (var i = 0; i < a.list.length; i++) {
    var part = pacDatePart(a.list[i]);
    if (part === null) return false;
    parts.push(part);
  }
  var today = a.gmt ? [a.now.getUTCFullYear(), a.now.getUTCMonth(), a.now.getUTCDate()]
                    : [a.now.getFullYear(), a.now.getMonth(), a.now.getDate()];
  var one = parts.length >= 1 && parts.length <= 3 ? pacDateFields(parts) : null;
  if (one !== null) return pacDateKey(one, one) === pacDateKey(one, today);
  if (parts.length < 2 || parts.length > 6 || parts.length % 2 !== 0) return false;
  var first = pacDateFields(parts.slice(0, parts.length / 2));
  var last = pacDateFields(parts.slice(parts.length / 2));
  if (first === null || last === null) return false;
  for (var k = 0; k < 3; k++) {
    if ((first[k] === null) !== (last[k] === null)) return false;
  }
  var from = pacDateKey(first, first), to = pacDateKey(first, last);
  var now = pacDateKey(first, today);
  // Days and months come round again each year; years do not.
  return first[0] !== null ? from <= now && now <= to : pacWithin(now, from, to);
}

// timeRange(hour), (hour1, hour2), (hour1, min1, hour2, min2) and (hour1,
// min1, sec1, hour2, min2, sec2): a bound given to the hour lasts to the
// hour's last second, one given to the minute to the minute's.
function timeRange() {
  var a = pacTimeArguments(arguments);
  var n = a.list.length;
  var t = [];
  for (var i = 0; i < n; i++) {
    t.push(Number(a.list[i]));
    if (isNaN(t[i])) return false;
  }
  var now = a.gmt ? a.now.getUTCHours() * 3600 + a.now.getUTCMinutes() * 60 + a.now.getUTCSeconds()
                  : a.now.getHours() * 3600 + a.now.getMinutes() * 60 + a.now.getSeconds();
  if (n === 1) return pacWithin(now, t[0] * 3600, t[0] * 3600 + 3599);
  if (n === 2) return pacWithin(now, t[0] * 3600, t[1] * 3600 + 3599);
  if (n === 4) return pacWithin(now, t[0] * 3600 + t[1] * 60, t[2] * 3600 + t[3] * 60 + 59);
  if (n === 6) {
    return pacWithin(now, t[0] * 3600 + t[1] * 60 + t[2], t[3] * 3600 + t[4] * 60 + t[5]);
  }
  return false;
}
)js";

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

const char* NameOfCurrentFunction(duk_context* context);

// Windows' client gives the IPv6-aware helpers to FindProxyForURLEx only.
duk_ret_t RefuseOutsideExtendedEntry(duk_context* context) {
  return duk_error(context, DUK_ERR_REFERENCE_ERROR, "%s is defined for FindProxyForURLEx only",
                   NameOfCurrentFunction(context));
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
  if (!ExtendedEntryRunning(context)) return RefuseOutsideExtendedEntry(context);
  HostQueries& queries = QueriesOf(context);
  const std::string_view name = Argument(context, 0);
  Answer() = Ipv6FirstList(queries.AddressesOf(name, AF_UNSPEC));
  return PushAnswer(context);
}

duk_ret_t MyIpAddressEx(duk_context* context) {
  if (!ExtendedEntryRunning(context)) return RefuseOutsideExtendedEntry(context);
  HostQueries& queries = QueriesOf(context);
  Answer() = Ipv6FirstList(queries.OwnAddresses(AF_UNSPEC));
  return PushAnswer(context);
}

duk_ret_t IsResolvableEx(duk_context* context) {
  if (!ExtendedEntryRunning(context)) return RefuseOutsideExtendedEntry(context);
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
  if (!ExtendedEntryRunning(context)) return RefuseOutsideExtendedEntry(context);
  HostQueries& queries = QueriesOf(context);
  const std::string_view host = Argument(context, 0);
  const std::string_view prefix = Argument(context, 1);
  const bool inPrefix = AnyAddressInPrefix(queries, host, prefix);
  duk_push_boolean(context, inPrefix);
  return 1;
}

duk_ret_t SortIpAddressList(duk_context* context) {
  if (!ExtendedEntryRunning(context)) return RefuseOutsideExtendedEntry(context);
  Answer() = SortedAddressList(Argument(context, 0)).value_or("");
  return PushAnswer(context);
}

duk_ret_t GetClientVersion(duk_context* context) {
  if (!ExtendedEntryRunning(context)) return RefuseOutsideExtendedEntry(context);
  duk_push_string(context, kClientVersion);
  return 1;
}

duk_ret_t ShExpMatch(duk_context* context) {
  duk_size_t textLength = 0;
  duk_size_t patternLength = 0;
  const char* text = duk_safe_to_lstring(context, 0, &textLength);
  const char* pattern = duk_safe_to_lstring(context, 1, &patternLength);
  duk_push_boolean(context, ShellPatternMatches({text, textLength}, {pattern, patternLength}));
  return 1;
}

struct Native {
  const char* name;
  duk_c_function function;
  duk_idx_t arguments;
};

// Each native function's magic is its place here.
constexpr Native kNatives[] = {
    {"dnsResolve", &DnsResolve, 1},
    {"myIpAddress", &MyIpAddress, 0},
    {"shExpMatch", &ShExpMatch, 2},
    {"dnsResolveEx", &DnsResolveEx, 1},
    {"myIpAddressEx", &MyIpAddressEx, 0},
    {"isResolvableEx", &IsResolvableEx, 1},
    {"isInNetEx", &IsInNetEx, 2},
    {"sortIpAddressList", &SortIpAddressList, 1},
    {"getClientVersion", &GetClientVersion, 0},
};

const char* NameOfCurrentFunction(duk_context* context) {
  return kNatives[duk_get_current_magic(context)].name;
}

bool AddNatives(duk_context* context) {
  for (std::size_t i = 0; i < std::size(kNatives); ++i) {
    duk_push_c_function(context, kNatives[i].function, kNatives[i].arguments);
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
      duk_peval_lstring(context, kScriptedFunctions, sizeof kScriptedFunctions - 1) == 0;
  duk_pop(context);
  return defined;
}

void SetExtendedEntryRunning(duk_hthread* context, bool running) {
  duk_push_global_stash(context);
  duk_push_boolean(context, running);
  duk_put_prop_string(context, -2, kExtendedEntryKey);
  duk_pop(context);
}
