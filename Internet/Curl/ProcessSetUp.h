// What the client keeps for the whole process, as Windows' client does: its
// pool of open connections, the names it has looked up and the TLS sessions
// it can resume, shared by every transfer; and the set-up that is done once.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

struct ProxyLogin;

// libcurl's set-up for the process, done on the first call; false when it
// failed. From then on the process is not dumpable (no core dump, no other
// process of the user attaching to it), unless TAVREL_KEEP_DUMPABLE=1.
bool SetUpCurlOnce();

// The share that the transfers signing in to their proxy with login (none:
// no login) and trusting the certificates of authorityFile (empty: the
// system's) join. A connection signed in with one login never serves
// another, nor a request without one, whatever the scheme and whether it
// tunnels; one whose certificate was checked against one set of trusted
// certificates never serves a transfer that trusts another. nullptr when
// libcurl could not be set up or make a share (the transfer then keeps its
// own). The client is used from one thread, the window's; the shares lock
// all the same.
CURLSH* SharedConnections(const std::optional<ProxyLogin>& login,
                          const std::string& authorityFile);

// Does the set-up that the first transfer would otherwise wait for:
// libcurl's and OpenSSL's, the share, the system's trusted certificates,
// and the proxy resolver's start. Sends nothing anywhere and asks for no
// URL's proxy yet. The program runs it once its window is out.
void WarmUpInternetClient();
