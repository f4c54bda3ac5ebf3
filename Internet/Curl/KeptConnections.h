// The sockets of the client's connections, known by their two ends, so that a
// kept connection can be looked at before it carries the next request.
#pragma once

#include <curl/curl.h>

namespace KeptConnections {

// libcurl's socket opener: a new socket, on the list.
curl_socket_t Open(void*, curlsocktype, curl_sockaddr* address);
// A socket opened and connected elsewhere that libcurl is given, on the
// list from now on; libcurl closes it through the list as its own.
void Adopt(curl_socket_t socket);

// Makes the easy handle open and close its sockets through the list.
CURLcode Track(CURL* easy);

// Whether bytes wait unread on the connection of ours between the two ends:
// on a kept connection, what an earlier response left behind.
bool HasUnreadBytes(const char* peerAddress, int peerPort, const char* localAddress,
                    int localPort);

}  // namespace KeptConnections
