#include "NtlmSignIn.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CurlUrl.h"
#include "KeptConnections.h"
#include "AsciiText.h"
#include "NtlmExchange.h"
#include "ProxySchemes.h"
#include "ResponseHead.h"
#include "Transfer.h"
#include "TransferSettings.h"

namespace {

using Clock = std::chrono::steady_clock;

bool& OwnNtlmForced() {
  static bool forced = false;
  return forced;
}

bool CurlHasNtlm() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_NTLM);
}

// A connection of the sign-in's own until libcurl takes it.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd watched{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&watched, 1, MillisecondsLeft(deadline));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

Socket ConnectOne(const addrinfo& address, Clock::time_point deadline) {
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                         address.ai_protocol));
  if (socket.Get() < 0) return {};
  if (::connect(socket.Get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS || !WaitFor(socket.Get(), POLLOUT, deadline)) return {};
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return {};
  }
  return socket;
}

Socket ConnectToProxy(const ProxyRoute& route, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(route.port);
  if (getaddrinfo(route.host.c_str(), port.c_str(), &hints, &found) != 0) return {};
  Socket socket;
  for (const addrinfo* address = found; address && socket.Get() < 0; address = address->ai_next)
    socket = ConnectOne(*address, deadline);
  freeaddrinfo(found);
  return socket;
}

bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else if (!WaitFor(fd, POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

// Appends what arrives to bytes; false at the close, a failure or the
// deadline.
bool Receive(int fd, std::string& bytes, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    if (!WaitFor(fd, POLLIN, deadline)) return false;
  }
}

// A refusal's head is short; a proxy that sends more is not followed.
constexpr std::size_t kLongestHead = 64 * 1024;
// The refusal's page is read and dropped, so that the connection can carry
// the request; a longer one is not worth it.
constexpr long long kLongestPage = 1024 * 1024;

struct Refusal {
  ResponseHead head;
  std::string challenge;  // NTLM's CHALLENGE message, base64
};

std::optional<ResponseHead> ReadHead(int fd, std::string& bytes, Clock::time_point deadline) {
  std::size_t end = std::string::npos;
  while ((end = bytes.find("\r\n\r\n")) == std::string::npos) {
    if (bytes.size() > kLongestHead || !Receive(fd, bytes, deadline)) return std::nullopt;
  }
  const std::string_view text(bytes.data(), end);
  const std::size_t firstBreak = text.find("\r\n");
  const std::optional<int> status = ResponseHead::StatusOfLine(text.substr(0, firstBreak));
  if (!status) return std::nullopt;
  ResponseHead head(*status);
  for (std::size_t at = firstBreak; at != std::string_view::npos && at < text.size();) {
    const std::size_t next = text.find("\r\n", at + 2);
    head.AddLine(text.substr(at + 2, next == std::string_view::npos ? next : next - at - 2));
    at = next;
  }
  bytes.erase(0, end + 4);
  return head;
}

bool SaysClose(const ResponseHead& head) {
  for (const char* name : {"Connection", "Proxy-Connection"})
    for (std::size_t i = 0; const std::optional<std::string_view> value = head.Value(name, i); ++i)
      if (AsciiSameText(*value, "close")) return true;
  return false;
}

// Reads the refusal's page to its end; false when the connection cannot
// carry another request after it.
bool DropPage(int fd, const ResponseHead& head, std::string& bytes, Clock::time_point deadline) {
  if (SaysClose(head) || head.Value("Transfer-Encoding")) return false;
  const std::optional<std::string_view> length = head.Value("Content-Length");
  if (!length) return false;
  long long size = 0;
  for (const char digit : *length) {
    if (digit < '0' || digit > '9') return false;
    size = size * 10 + (digit - '0');
    if (size > kLongestPage) return false;
  }
  while (static_cast<long long>(bytes.size()) < size)
    if (!Receive(fd, bytes, deadline)) return false;
  return static_cast<long long>(bytes.size()) == size;
}

std::string ChallengeIn(const ResponseHead& head) {
  for (std::size_t i = 0; const std::optional<std::string_view> offer =
                              head.Value("Proxy-Authenticate", i);
       ++i) {
    if (offer->size() > 5 && AsciiSameText(offer->substr(0, 5), "NTLM "))
      return std::string(offer->substr(5));
  }
  return {};
}

struct Target {
  std::string requestLine;  // without its line break
  std::string host;  // the Host header's value
};

// What libcurl sends to the proxy for url: a tunnel's CONNECT for https,
// the request itself otherwise.
std::optional<Target> TargetOf(const std::string& url) {
  const std::optional<UrlEndpoint> endpoint = CurlUrlEndpoint(url);
  if (!endpoint) return std::nullopt;
  const std::string hostAndPort = endpoint->host + ":" + endpoint->port;
  if (endpoint->scheme == "https")
    return Target{"CONNECT " + hostAndPort + " HTTP/1.1", hostAndPort};
  return Target{"GET " + url + " HTTP/1.1", endpoint->portGiven ? hostAndPort : endpoint->host};
}

std::string FirstRequest(const TransferRequest& request, const Target& target,
                         const std::string& negotiate) {
  std::string text = target.requestLine + "\r\nHost: " + target.host + "\r\n";
  if (!request.userAgent.empty()) text += "User-Agent: " + request.userAgent + "\r\n";
  text += "Proxy-Authorization: NTLM " + negotiate + "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
  return text;
}

}  // namespace

bool OwnNtlmInUse() { return OwnNtlmForced() || !CurlHasNtlm(); }

bool NtlmAvailable() { return OwnNtlmInUse() ? NtlmExchange::Available() : true; }

void SetOwnNtlmForTesting(bool own) { OwnNtlmForced() = own; }

unsigned long NtlmOffered(const ResponseHead& head) {
  for (const std::string& scheme : SchemesOfferedIn(head))
    if (AsciiSameText(scheme, "NTLM")) return CURLAUTH_NTLM;
  return 0;
}

std::unique_ptr<NtlmSignIn> NtlmSignIn::Prepare(const TransferRequest& request) {
  if (!request.proxyLogin || request.route.Direct()) return nullptr;
  const std::optional<Target> target = TargetOf(request.url);
  std::unique_ptr<NtlmExchange> exchange = NtlmExchange::Start(
      request.proxyLogin->userName, request.proxyLogin->password, request.route.host);
  if (!target || !exchange) return nullptr;
  const TransferSettings& settings = CurrentTransferSettings();
  const auto connectTimeout =
      request.connectTimeout.count() != 0 ? request.connectTimeout : settings.connectTimeout;
  Socket socket = ConnectToProxy(request.route, Clock::now() + connectTimeout);
  if (socket.Get() < 0) return nullptr;
  const Clock::time_point deadline = Clock::now() + settings.receiveTimeout;
  if (!SendAll(socket.Get(), FirstRequest(request, *target, exchange->NegotiateMessage()),
               deadline))
    return nullptr;
  std::string bytes;
  const std::optional<ResponseHead> head = ReadHead(socket.Get(), bytes, deadline);
  if (!head || !head->AsksForProxySignIn()) return nullptr;
  const std::string challenge = ChallengeIn(*head);
  if (challenge.empty() || !DropPage(socket.Get(), *head, bytes, deadline)) return nullptr;
  const std::optional<std::string> authenticate = exchange->AuthenticateMessage(challenge);
  if (!authenticate) return nullptr;
  return std::unique_ptr<NtlmSignIn>(new NtlmSignIn(socket.Release(), *authenticate));
}

NtlmSignIn::NtlmSignIn(int socket, const std::string& authenticate) : socket_(socket) {
  proxyHeaders_ =
      curl_slist_append(nullptr, ("Proxy-Authorization: NTLM " + authenticate).c_str());
}

NtlmSignIn::~NtlmSignIn() {
  if (socket_ >= 0) ::close(socket_);
  curl_slist_free_all(proxyHeaders_);
}

CURLcode NtlmSignIn::Apply(CURL* easy) {
  if (!proxyHeaders_) return CURLE_OUT_OF_MEMORY;
  // Separate: the header goes to the proxy, never to the server at the end
  // of a tunnel.
  CURLcode result = curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  if (result == CURLE_OK) result = curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxyHeaders_);
  if (result == CURLE_OK)
    result = curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &NtlmSignIn::OpenSocket);
  if (result == CURLE_OK) result = curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  if (result == CURLE_OK)
    result = curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &NtlmSignIn::SocketOptions);
  if (result == CURLE_OK) result = curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
  return result;
}

// The first connection libcurl opens is the one signed in on; it closes it
// through KeptConnections like any other.
curl_socket_t NtlmSignIn::OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
  auto* signIn = static_cast<NtlmSignIn*>(self);
  if (purpose != CURLSOCKTYPE_IPCXN || signIn->socket_ < 0)
    return KeptConnections::Open(nullptr, purpose, address);
  signIn->handed_ = std::exchange(signIn->socket_, -1);
  KeptConnections::Adopt(signIn->handed_);
  return signIn->handed_;
}

int NtlmSignIn::SocketOptions(void* self, curl_socket_t socket, curlsocktype) {
  const auto* signIn = static_cast<const NtlmSignIn*>(self);
  return socket == signIn->handed_ ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
}
