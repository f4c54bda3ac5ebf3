// Deciding whether a URL may be sent at all, before anything goes out.
#pragma once

#include <string>
#include <variant>

#include "SysUtils.h"

struct CheckedUrl {
  std::string text;  // UTF-8, as handed to libcurl and libproxy
  std::string scheme;  // lower case: "http", "https" or "ftp"
};

// The URL ready to send, or the error code that refuses it: control
// characters, blanks, a missing host or a port outside 1 to 65535 make it
// invalid; a scheme other than http, https and ftp is not recognised.
std::variant<CheckedUrl, DWORD> CheckUrl(const String& url);
