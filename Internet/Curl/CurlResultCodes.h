// What went wrong in a transfer, as libcurl reports it, and the internet
// client's code for it (one of InternetErrors.h): one table maps them.
#pragma once

#include <curl/curl.h>

#include "InternetErrors.h"

// A failed transfer as libcurl reports it, with the details that tell apart
// failures sharing one libcurl code, and what the transfer itself knew when
// it ended: the one table reads them all.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  int osError = 0;  // errno of the failing socket call, 0 when none
  long certificateCheck = 0;  // the TLS library's verification result
  bool requestSent = false;  // a connection was made and the request sent
  long redirects = 0;  // redirects followed before the failure
  bool connected = false;  // a connection to the proxy, or the server, was made

  // libcurl's multi interface failed while driving the transfer.
  CURLMcode multi = CURLM_OK;
  // Connected, the server made no progress within the receive timeout, or
  // the head did not end within it.
  bool receiveTimedOut = false;
  // The client refused what came: a header line it does not take, or bytes
  // that answer no request of this transfer.
  bool answerRefused = false;
  // HTTP: no head of the server's ended (none came, or only the proxy's
  // answer to the tunnel's CONNECT), however libcurl ended.
  bool headMissing = false;
  // HTTP: the transfer ended inside a head, before its last line.
  bool insideHead = false;
  // The proxy answered the tunnel's CONNECT with neither a success nor a
  // request to sign in: no connection to the server was made.
  bool tunnelRefused = false;
  // The proxy asked for a sign-in before it would open the tunnel: its
  // answer is the response, and libcurl's failure none.
  bool tunnelSignIn = false;
};

// The code a user of the Windows client would see for the same failure;
// ERROR_SUCCESS when there was none.
DWORD InternetErrorFor(const TransferFailure& failure);

// Whether the failure is that the route's proxy (or, going direct, the
// server) could not be reached at all: refused, unreachable, its name not
// resolved, or no connection within the connect timeout. Anything that
// answered, even with an error, is not.
bool Unreachable(const TransferFailure& failure);

// Whether what came back was refused as no HTTP response at all, by libcurl
// or by the client.
bool RefusedAsNoResponse(const TransferFailure& failure);
