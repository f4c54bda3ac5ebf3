#include "PacFunctions.h"

#include <duktape.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "HostQueries.h"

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

// The arguments without a last "GMT", and whether it was there.
function pacTimeArguments(given) {
  var list = Array.prototype.slice.call(given);
  var gmt = list.length > 0 && String(list[list.length - 1]).toUpperCase() === 'GMT';
  if (gmt) list.pop();
  return {list: list, gmt: gmt, now: new Date()};
}
// Whether value lies from first to last, both included; a range whose last
// comes before its first wraps around (FRI to MON, OCT to MAR).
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

// One argument of dateRange as {field, value}: a day (1 to 31), a month
// (JAN to DEC) or a year (four digits).
function pacDatePart(argument) {
  var month = pacMonths.indexOf(String(argument).toUpperCase());
  if (month >= 0) return {field: 1, value: month};
  var number = Number(argument);
  if (isNaN(number) || number < 1) return null;
  return number <= 31 ? {field: 2, value: number} : {field: 0, value: number};
}
function dateRange() {
  var a = pacTimeArguments(arguments);
  var n = a.list.length;
  if (n < 1 || n > 6 || (n > 1 && n % 2 !== 0)) return false;
  var parts = [];
  for (var i = 0; i < n; i++) {
    var part = pacDatePart(a.list[i]);
    if (part === null) return false;
    parts.push(part);
  }
  var half = n === 1 ? 1 : n / 2;
  var now = a.gmt ? [a.now.getUTCFullYear(), a.now.getUTCMonth(), a.now.getUTCDate()]
                  : [a.now.getFullYear(), a.now.getMonth(), a.now.getDate()];
  // Each bound as one number made of the fields it names, year first.
  function bound(from) {
    var fields = [0, 0, 0], named = [];
    for (var j = 0; j < half; j++) {
      fields[parts[from + j].field] = parts[from + j].value;
      named.push(parts[from + j].field);
    }
    return {value: fields[0] * 10000 + fields[1] * 100 + fields[2], named: named.join()};
  }
  var first = bound(0), last = n === 1 ? first : bound(half);
  if (first.named !== last.named) return false;
  var today = 0;
  for (var k = 0; k < half; k++) {
    var field = parts[k].field;
    today += now[field] * [10000, 100, 1][field];
  }
  return pacWithin(today, first.value, last.value);
}

// The time of day from a start up to, not including, an end; a range whose
// end comes before its start wraps past midnight.
function pacFromTo(value, start, end) {
  return start <= end ? start <= value && value < end : value >= start || value < end;
}
function timeRange() {
  var a = pacTimeArguments(arguments);
  var n = a.list.length;
  var numbers = [];
  for (var i = 0; i < n; i++) {
    numbers.push(Number(a.list[i]));
    if (isNaN(numbers[i])) return false;
  }
  var hour = a.gmt ? a.now.getUTCHours() : a.now.getHours();
  var minute = a.gmt ? a.now.getUTCMinutes() : a.now.getMinutes();
  var second = a.gmt ? a.now.getUTCSeconds() : a.now.getSeconds();
  var now = hour * 3600 + minute * 60 + second;
  if (n === 1) return hour === numbers[0];
  if (n === 2) return pacFromTo(now, numbers[0] * 3600, numbers[1] * 3600);
  if (n === 4) {
    return pacFromTo(now, numbers[0] * 3600 + numbers[1] * 60,
                     numbers[2] * 3600 + numbers[3] * 60);
  }
  if (n === 6) {
    return pacFromTo(now, numbers[0] * 3600 + numbers[1] * 60 + numbers[2],
                     numbers[3] * 3600 + numbers[4] * 60 + numbers[5]);
  }
  return false;
}
)js";

// The queries the script's heap was given, kept in its stash.
constexpr char kQueriesKey[] = "hostQueries";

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

duk_ret_t DnsResolve(duk_context* context) {
  const std::vector<std::string> addresses =
      QueriesOf(context).AddressesOf(duk_safe_to_string(context, 0), AF_INET);
  if (addresses.empty())
    duk_push_null(context);
  else
    duk_push_string(context, addresses.front().c_str());
  return 1;
}

duk_ret_t MyIpAddress(duk_context* context) {
  const std::vector<std::string> addresses = QueriesOf(context).OwnAddresses(AF_INET);
  duk_push_string(context, addresses.empty() ? "127.0.0.1" : addresses.front().c_str());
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

bool AddNative(duk_context* context, const char* name, duk_c_function function, duk_idx_t arguments) {
  duk_push_c_function(context, function, arguments);
  return duk_put_global_string(context, name) != 0;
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
  if (!KeepQueries(context, queries) || !AddNative(context, "dnsResolve", &DnsResolve, 1) ||
      !AddNative(context, "myIpAddress", &MyIpAddress, 0) ||
      !AddNative(context, "shExpMatch", &ShExpMatch, 2))
    return false;
  const bool defined =
      duk_peval_lstring(context, kScriptedFunctions, sizeof kScriptedFunctions - 1) == 0;
  duk_pop(context);
  return defined;
}
