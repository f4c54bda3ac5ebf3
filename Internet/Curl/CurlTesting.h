// Settings only tests change: trusting a test authority, shorter waits, a
// scripted credentials dialog, a look at the handles still open, and a
// stand-in for the proxy resolver.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "CredentialsPrompt.h"

// Certificates are checked against this file of authorities instead of the
// system's store; an empty path goes back to the system's store.
void SetCertificateAuthorityFileForTesting(const std::string& path);

// Both the connect timeout and the longest wait for the server without
// progress; 0 goes back to the defaults (60 s each).
void SetTimeoutsForTesting(unsigned milliseconds);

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

// Signs in with NTLM through the client's own messages (NtlmSignIn.h) even
// where libcurl has NTLM of its own; false goes back to libcurl's there.
void SetOwnNtlmForTesting(bool own);

// Handles handed out and not yet closed (the registry's own count).
std::size_t LiveHandleCount();

// Runs program as the proxy resolver, in place of the one beside the
// client; an empty path goes back to that one. Ends the one running.
void SetProxyResolverForTesting(const std::string& program);
