// What went wrong in a transfer, as libcurl reports it, and the internet
// client's code for it (one of InternetErrors.h): one table maps them.
#pragma once

#include <curl/curl.h>

#include "InternetErrors.h"

// A failed transfer as libcurl reports it, with the details that tell apart
// failures sharing one libcurl code.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  int osError = 0;  // errno of the failing socket call, 0 when none
  long certificateCheck = 0;  // the TLS library's verification result
  bool requestSent = false;  // a connection was made and the request sent
  long redirects = 0;  // redirects followed before the failure
  bool connected = false;  // a connection to the proxy, or the server, was made
  // The proxy answered the tunnel's CONNECT with neither a success nor a
  // request to sign in: no connection to the server was made.
  bool tunnelRefused = false;
};

// The code a user of the Windows client would see for the same failure.
DWORD InternetErrorFor(const TransferFailure& failure);

// Whether the failure is that the route's proxy (or, going direct, the
// server) could not be reached at all: refused, unreachable, its name not
// resolved, or no connection within the connect timeout. Anything that
// answered, even with an error, is not.
bool Unreachable(const TransferFailure& failure);
