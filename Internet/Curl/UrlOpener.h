// Opening a URL as the Windows client does: through the proxies the system's
// settings name for it, one after another until one can be reached, and
// redirect after redirect, each hop asking the settings afresh, all within
// one lookup bound (ProxyLookups).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Transfer.h"
#include "UrlCheck.h"

// Sends one request and waits for its response, with whatever the caller
// does about a proxy's sign-in; leaves the transfer in opened, failed or
// not, and returns ERROR_SUCCESS or the code of the failure.
using SendRequest = std::function<DWORD(TransferRequest, std::unique_ptr<Transfer>& opened)>;

// Leaves the final response's transfer in opened. Returns ERROR_SUCCESS or
// the code of the failure: ERROR_HTTP_REDIRECT_FAILED after more than 30
// redirects, or for one to another scheme the client knows (ftp, file, ...);
// ERROR_INTERNET_INVALID_URL for one to a URL that names no host. A
// Location of no scheme the client knows is not followed: the redirect's
// response is the answer.
DWORD OpenUrl(const CheckedUrl& url, const std::string& userAgent, const SendRequest& send,
              std::unique_ptr<Transfer>& opened);
