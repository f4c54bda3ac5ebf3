// Signing in to a proxy that asks: the logins the user typed, kept in memory
// for the life of the process, one per proxy, and never written anywhere;
// the scheme each proxy accepted its login with; which schemes a login may go
// out with; asking the user; and the Kerberos ticket got with a typed login.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CredentialsPrompt.h"
#include "ProxyLogin.h"
#include "WinApi.h"

class Transfer;
struct TransferRequest;

// Sends one request, with the login remembered for its route's proxy, and
// waits for the response; leaves the transfer in opened, failed or not, and
// returns ERROR_SUCCESS or the code of the failure.
DWORD SendSigningIn(TransferRequest request, std::unique_ptr<Transfer>& opened);

// For a response that is a proxy's request for credentials, asks the user
// for them, owned by owner, and remembers what the user gives for that
// proxy. Returns ERROR_INTERNET_FORCE_RETRY when the request should be sent
// again, ERROR_CANCELLED when the user cancelled, and ERROR_SUCCESS for any
// other response.
DWORD AskForProxySignIn(HWND owner, const Transfer& refused);

// Answers InternetErrorDlg's credentials request in place of the dialog; an
// empty function goes back to the dialog.
using CredentialsPromptFunction =
    std::function<std::optional<ProxyCredentials>(HWND, const ProxyChallenge&)>;
void SetCredentialsPromptForTesting(CredentialsPromptFunction prompt);

// Drops every proxy credential entered so far.
void ForgetProxyCredentialsForTesting();

// Records that the proxy (ProxyRoute::Key) accepted its stored login with
// scheme, one of libcurl's CURLAUTH_ bits, as a successful sign-in would.
void RememberProxySchemeForTesting(const std::string& proxyKey, unsigned long scheme);
