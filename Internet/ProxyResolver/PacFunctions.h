// The functions every proxy script may call (isPlainHostName, dnsDomainIs,
// localHostOrDomainIs, isResolvable, isInNet, dnsResolve, myIpAddress,
// dnsDomainLevels, shExpMatch, weekdayRange, dateRange, timeRange,
// convert_addr, alert), as browsers and Windows' client give them; and the
// IPv6-aware ones of Windows' client (dnsResolveEx, myIpAddressEx,
// isResolvableEx, isInNetEx, sortIpAddressList, getClientVersion), which
// answer only while FindProxyForURLEx runs, as there.
#pragma once

#include <string_view>

class HostQueries;
struct duk_hthread;

// What a test may fix the clock helpers' time to, as Date.parse reads it
// ("2009-03-03T17:30:00Z"), where it is set.
inline constexpr char kFixedClockVariable[] = "TAVREL_PROXY_SCRIPT_CLOCK";

// Defines them as globals of the script's heap, asking queries whatever
// they ask of the system; false when that failed. The clock helpers read
// the time kFixedClockVariable names, where it is set.
bool AddPacFunctions(duk_hthread* context, HostQueries& queries);

// Whether FindProxyForURLEx runs now, and so the IPv6-aware ones answer.
void SetExtendedEntryRunning(duk_hthread* context, bool running);

// Whether text matches pattern, where '*' stands for any run of characters
// and '?' for any one: shExpMatch. Linear in practice, never exponential.
bool ShellPatternMatches(std::string_view text, std::string_view pattern);
