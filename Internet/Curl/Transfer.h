// One request and its response, driven by libcurl's multi interface on the
// caller's thread: nothing happens between the caller's calls.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CurlResultCodes.h"
#include "ProxyLogin.h"
#include "ProxyRoutes.h"
#include "ResponseHead.h"
#include "ResponseReading.h"

class Fiber;
class NtlmSignIn;

struct TransferRequest {
  std::string url;  // checked already
  bool http = true;  // false: an FTP transfer without an HTTP proxy
  std::string userAgent;  // empty: no User-Agent header
  // The URL names a user: signed in to the server once it asks, not before.
  bool serverLogin = false;
  ProxyRoute route;
  std::optional<ProxyLogin> proxyLogin;  // sent to route's proxy only
  // How long reaching the route's proxy (or the server, going direct) may
  // take; 0: the settings' connect timeout.
  std::chrono::milliseconds connectTimeout{0};
  unsigned long proxySchemes = 0;  // those proxyLogin may go out with
  // Without a login: the user's own Kerberos ticket answers a proxy that
  // asks for Negotiate.
  bool ownTicket = false;
  // Never on a connection kept from an earlier request.
  bool newConnection = false;
  // proxyLogin goes with the client's own NTLM messages (NtlmSignIn.h),
  // libcurl's NTLM being out of use.
  bool ownNtlm = false;
};

class Transfer {
 public:
  explicit Transfer(TransferRequest request);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request and waits for the response's status and headers; a
  // redirect is a response like any other. Returns ERROR_SUCCESS or the code of the failure.
  DWORD Start();

  const TransferRequest& Request() const { return request_; }
  bool IsHttp() const { return request_.http; }
  // The login sent to the proxy, if any.
  const std::optional<ProxyLogin>& ProxyLoginSent() const { return request_.proxyLogin; }
  const ResponseHead& Head() const { return response_.Head(); }
  // The response's body never reaches the reader, whatever its headers say:
  // that of a proxy's refusal of a tunnel, which libcurl keeps to itself.
  bool BodyWithheld() const { return response_.BodyWithheld(); }
  const ProxyRoute& Route() const { return request_.route; }
  // Why Start failed; code CURLE_OK when it did not.
  const TransferFailure& Failure() const { return failure_; }
  // The reply on a kept connection began with no status line, and was
  // refused: bytes an earlier response left there, or a reply libcurl 8 takes
  // only on a new connection.
  bool RefusedWithoutStatusLineOnKeptConnection() const;
  // The sign-in schemes the proxy offered in its latest refusal in this
  // transfer; 0 when it refused nothing.
  unsigned long ProxySchemesOffered() const;

  // Copies up to size bytes of the body into out, straight from libcurl's
  // receive buffer, waiting only when none are in hand. Returns
  // ERROR_SUCCESS (with read 0 at the end of the body) or the code of the
  // failure that cut the body short.
  DWORD Read(void* out, std::size_t size, std::size_t& read);

  // Lets go of the rest of the body, up to most bytes, if it has arrived
  // already: a body read to its end leaves the connection open for the
  // next request. Waits for nothing; a body still to come, or a longer one,
  // closes the connection with the transfer.
  void DiscardBodyAtHand(std::size_t most);

 private:
  using Clock = std::chrono::steady_clock;
  struct MultiCleanup {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
  };
  struct EasyCleanup {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
  };

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count,
                              void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count,
                            void* self);
  static int OnConnectionReady(void* self, char* peerAddress, char* localAddress, int peerPort,
                               int localPort);
  bool StartedOk() const;

  // Drives libcurl until ready(), a piece of the body in hand, or the end of
  // the transfer.
  void Pump(const std::function<bool()>& ready);
  // libcurl's work, run by the performer on a stack of its own, so that it
  // can stop inside the body callback while the reader takes the piece.
  void RunPerformer();
  void ResumePerformer();
  // The body callback is waiting for the reader: libcurl is busy until the
  // piece has been taken.
  bool InsidePiece() const { return piece_ != nullptr; }
  bool WaitingPastReceiveTimeout();
  void CollectResult();
  void Finish(TransferFailure failure);

  void Configure();

  TransferRequest request_;
  // The certificates trusted, as the settings named them when the transfer
  // was made; empty: the system's.
  const std::string authorityFile_;
  ResponseReading response_;  // what has come of the response so far

  std::unique_ptr<Fiber> performer_;
  CURLMcode performed_ = CURLM_OK;
  bool stopPerformer_ = false;  // the transfer is closing
  // The rest of the piece of the body libcurl has handed over, while the
  // body callback waits for the reader to take it; libcurl reuses the
  // memory afterwards.
  const char* piece_ = nullptr;
  std::size_t pieceLeft_ = 0;

  bool done_ = false;
  TransferFailure failure_;

  Clock::time_point lastProgress_;
  bool requestSent_ = false;
  Clock::time_point requestSentAt_;

  // Its connection and last message, for a request that signs in with the
  // client's own NTLM; kept while easy_ may use them.
  std::unique_ptr<NtlmSignIn> ntlm_;

  // Last, so that they go before anything libcurl's callbacks may touch.
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  std::unique_ptr<CURL, EasyCleanup> easy_;
  bool attached_ = false;  // easy_ is in multi_
};
