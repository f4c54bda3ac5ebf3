// NTLM to a proxy with the client's own messages (NtlmExchange), where
// libcurl has no NTLM of its own: libcurl 8.22 and later build without it
// unless asked. NTLM signs in a connection, not a request, so the first two
// messages go on a connection of the client's own (the request, or the
// tunnel's CONNECT, with the NEGOTIATE message; the proxy's refusal with its
// CHALLENGE), and libcurl then sends the request on that very connection
// with the AUTHENTICATE message. The login goes to the route's proxy only.
#pragma once

#include <curl/curl.h>

#include <memory>

class ResponseHead;
struct TransferRequest;

// Whether a login that goes out with NTLM goes with the client's own
// messages: where libcurl has no NTLM, or tests ask for it.
bool OwnNtlmInUse();
// Whether the client can sign in with NTLM at all, one way or the other.
bool NtlmAvailable();
// Signs in with NTLM through the client's own messages even where libcurl
// has NTLM of its own; false goes back to libcurl's there.
void SetOwnNtlmForTesting(bool own);

// Where the proxy's refusal offers NTLM: libcurl's CURLAUTH_NTLM, read from
// its Proxy-Authenticate headers; 0 otherwise. libcurl without NTLM does not
// count it among the schemes offered.
unsigned long NtlmOffered(const ResponseHead& head);

class NtlmSignIn {
 public:
  // The handshake's first two steps for request's login, on a new
  // connection to its route's proxy; nullptr when they failed (the proxy
  // cannot be reached, asks for no NTLM, closes the connection, or
  // gss-ntlmssp is missing): the request then goes out without a login,
  // and its response tells what the proxy does.
  static std::unique_ptr<NtlmSignIn> Prepare(const TransferRequest& request);
  // Closes the connection unless libcurl took it.
  ~NtlmSignIn();
  NtlmSignIn(const NtlmSignIn&) = delete;
  NtlmSignIn& operator=(const NtlmSignIn&) = delete;

  // Makes easy send its request on the prepared connection with the last
  // message, to the proxy only. Set after KeptConnections::Track.
  CURLcode Apply(CURL* easy);

 private:
  NtlmSignIn(int socket, const std::string& authenticate);
  static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int SocketOptions(void* self, curl_socket_t socket, curlsocktype purpose);

  int socket_;  // until libcurl takes it
  curl_socket_t handed_ = CURL_SOCKET_BAD;
  curl_slist* proxyHeaders_ = nullptr;
};
