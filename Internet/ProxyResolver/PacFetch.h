// A proxy script fetched from its URL, straight (through no proxy), within
// the bounds Windows' client keeps: the connection within
// kLongestScriptConnectSeconds, the server given up after
// kLongestScriptSilenceSeconds without a byte, a script over kLargestScript
// bytes refused.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "ResolverProtocol.h"

// The script's text as PacScriptText reads it, or why there is none. http,
// https and file URLs; redirects are followed between http and https URLs.
std::variant<std::string, LookupFailure> FetchPacScript(const std::string& url);

// A script's bytes as UTF-8, in whichever encoding it was saved: a
// byte-order mark (UTF-8, UTF-16LE, UTF-16BE) decides; else UTF-8 where the
// bytes are valid UTF-8; else Windows-1252, what Notepad saves as "ANSI" on
// Western systems, each byte one character. A charset in the server's
// Content-Type is not asked: Windows' client documents no use of it.
std::string PacScriptText(std::string_view bytes);
