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

// What a redirect's Location is to the client, as it is to Windows' client.
enum class LocationKind {
  Relative,  // no scheme: resolved against the URL it answered
  Followed,  // an http or https URL with a host
  NoHost,  // an http or https URL, or one without a scheme, that names no host
  OtherScheme,  // a URL of a scheme the client knows but does not follow: ftp, file, ...
  UnknownScheme,  // no URL of a scheme the client knows: the response is no redirect
};
LocationKind KindOfLocation(const std::string& location);
