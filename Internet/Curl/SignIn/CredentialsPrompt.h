// Asking the user for a proxy's credentials.
#pragma once

#include <optional>

#include "SysUtils.h"

// What the user is told about the proxy that asks for credentials.
struct ProxyChallenge {
  String proxyHost;
  int proxyPort = 0;
  String realm;  // empty when the proxy names none
  String userName;  // the one entered before for this proxy, if any
  // The schemes the proxy asked for ("Bearer", or "NTLM" without
  // gss-ntlmssp) when the client can sign in with none of them: no name
  // and password would help. Empty otherwise.
  String unusableSchemes;
};

struct ProxyCredentials {
  String userName;
  String password;
};

// Shows the credentials dialog, owned by owner, and waits for the answer:
// nullopt when the user cancels. For a challenge with unusable schemes the
// dialog says so and asks for nothing: empty credentials when the user asks
// to try again.
std::optional<ProxyCredentials> PromptProxyCredentials(HWND owner,
                                                       const ProxyChallenge& challenge);
