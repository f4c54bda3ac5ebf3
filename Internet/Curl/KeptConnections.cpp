#include "KeptConnections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Connections outlive the transfers that opened them: the list is the
// process's.
std::mutex listLock;
std::vector<curl_socket_t>& OpenSockets() {
  static std::vector<curl_socket_t> sockets;
  return sockets;
}

int Close(void*, curl_socket_t socket) {
  {
    const std::lock_guard<std::mutex> hold(listLock);
    std::vector<curl_socket_t>& sockets = OpenSockets();
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
  }
  return ::close(socket);
}

struct End {
  std::string address;
  int port = -1;
  bool operator==(const End&) const = default;
};

End EndOf(const sockaddr_storage& storage) {
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET) {
    const auto& ip4 = reinterpret_cast<const sockaddr_in&>(storage);
    inet_ntop(AF_INET, &ip4.sin_addr, text, sizeof text);
    return {text, ntohs(ip4.sin_port)};
  }
  if (storage.ss_family == AF_INET6) {
    const auto& ip6 = reinterpret_cast<const sockaddr_in6&>(storage);
    inet_ntop(AF_INET6, &ip6.sin6_addr, text, sizeof text);
    return {text, ntohs(ip6.sin6_port)};
  }
  return {};
}

bool Joins(curl_socket_t socket, const End& peer, const End& local) {
  sockaddr_storage peerName{}, localName{};
  socklen_t peerSize = sizeof peerName, localSize = sizeof localName;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peerName), &peerSize) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&localName), &localSize) != 0)
    return false;
  return EndOf(peerName) == peer && EndOf(localName) == local;
}

bool BytesWaiting(curl_socket_t socket) {
  pollfd waiting{socket, POLLIN, 0};
  if (poll(&waiting, 1, 0) != 1 || !(waiting.revents & POLLIN)) return false;
  char byte;
  return recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

}  // namespace

namespace KeptConnections {

curl_socket_t Open(void*, curlsocktype, curl_sockaddr* address) {
  // Never inherited by a process the client starts.
  const curl_socket_t socket =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket != CURL_SOCKET_BAD) Adopt(socket);
  return socket;
}

void Adopt(curl_socket_t socket) {
  const std::lock_guard<std::mutex> hold(listLock);
  OpenSockets().push_back(socket);
}

CURLcode Track(CURL* easy) {
  CURLcode result = curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Open);
  if (result == CURLE_OK) result = curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Close);
  return result;
}

bool HasUnreadBytes(const char* peerAddress, int peerPort, const char* localAddress,
                    int localPort) {
  const End peer{peerAddress, peerPort}, local{localAddress, localPort};
  const std::lock_guard<std::mutex> hold(listLock);
  for (const curl_socket_t socket : OpenSockets())
    if (Joins(socket, peer, local)) return BytesWaiting(socket);
  return false;
}

}  // namespace KeptConnections
