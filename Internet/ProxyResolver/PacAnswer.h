// A proxy script's answer, "PROXY a:3128; SOCKS b:1080; DIRECT", read as
// Windows' client reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The answer's entries as the client's route entries ("http://a:3128",
// "socks://b:1080", "direct://"), in order: at most kMostRouteEntries of
// them, the rest not read. Entries are split on ';' with blanks around them
// trimmed, keywords in any case (PROXY or HTTP, HTTPS, SOCKS, SOCKS4,
// SOCKS5, DIRECT); a proxy without a port takes its keyword's default (80
// for PROXY, as Windows does); entries that cannot be used are passed over.
// Empty when nothing is usable, which means direct. Read in one pass, with
// no copy of the answer.
std::vector<std::string> RouteEntriesFromPacAnswer(std::string_view answer);
