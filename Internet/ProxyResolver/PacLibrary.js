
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
