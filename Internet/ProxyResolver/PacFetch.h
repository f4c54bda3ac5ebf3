// A proxy script fetched from its URL, straight (through no proxy), within
// the bounds Windows' client keeps: the connection within
// kLongestScriptConnectSeconds, the server given up after
// kLongestScriptSilenceSeconds without a byte, a script over kLargestScript
// bytes refused.
#pragma once

#include <string>
#include <variant>

#include "ResolverProtocol.h"

// The script's text, or why there is none. http, https and file URLs;
// redirects are followed between http and https URLs.
std::variant<std::string, LookupFailure> FetchPacScript(const std::string& url);
