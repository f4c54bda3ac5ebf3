// The functions every proxy script may call (isPlainHostName, dnsDomainIs,
// localHostOrDomainIs, isResolvable, isInNet, dnsResolve, myIpAddress,
// dnsDomainLevels, shExpMatch, weekdayRange, dateRange, timeRange,
// convert_addr, alert), as browsers and Windows' client give them.
#pragma once

#include <string_view>

class HostQueries;
struct duk_hthread;

// Defines them as globals of the script's heap, asking queries whatever
// they ask of the system; false when that failed.
bool AddPacFunctions(duk_hthread* context, HostQueries& queries);

// Whether text matches pattern, where '*' stands for any run of characters
// and '?' for any one: shExpMatch. Linear in practice, never exponential.
bool ShellPatternMatches(std::string_view text, std::string_view pattern);
