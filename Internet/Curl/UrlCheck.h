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
// characters, blanks in the host, a missing host, a port above 65535 or a
// length beyond what the client takes make it invalid; a scheme other than
// http, https and ftp is not recognised. Blanks after the host are escaped,
// and port 0 is the scheme's usual port.
std::variant<CheckedUrl, DWORD> CheckUrl(const String& url);

// Whether a checked URL names a user (with or without a password).
bool NamesUser(const std::string& url);
