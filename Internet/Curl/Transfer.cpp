#include "Transfer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Fiber.h"
#include "KeptConnections.h"
#include "KerberosTicket.h"
#include "NtlmSignIn.h"
#include "ProcessSetUp.h"
#include "StartTimings.h"
#include "TransferSettings.h"
#include "TrustedCertificates.h"

namespace {

constexpr std::chrono::milliseconds kLongestPoll{250};

// Sets a transfer's options in turn, up to the first that libcurl refuses.
class CurlOptions {
 public:
  explicit CurlOptions(CURL* easy) : easy_(easy) {}

  template <class Value>
  void operator()(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
  }
  // A step of the set-up other than one option; skipped once one failed.
  template <class Step>
  void Then(Step step) {
    if (result_ == CURLE_OK) result_ = step(easy_);
  }
  CURLcode Result() const { return result_; }

 private:
  CURL* const easy_;
  CURLcode result_ = CURLE_OK;
};

// A transfer that may sign in per connection rather than per request (NTLM,
// Negotiate) keeps its connections to itself: they end with it, so that no
// later Start rides on its sign-in, and each Start meets the refusal and
// signs in for itself.
void ShareConnections(CurlOptions& set, const TransferRequest& request,
                      const std::string& authorityFile) {
  const bool mayStaySignedIn =
      request.serverLogin || request.ownTicket ||
      (request.proxyLogin && (request.proxySchemes & (CURLAUTH_NTLM | CURLAUTH_NEGOTIATE)));
  if (mayStaySignedIn) return;
  if (CURLSH* share = SharedConnections(request.proxyLogin, authorityFile))
    set(CURLOPT_SHARE, share);
}

void SetProtocols(CurlOptions& set) {
  set(CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  // Redirects are followed hop by hop above, each hop with its own proxy.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // A reply with no status line reaches the body callback whole, which takes
  // it as Windows' client does.
  set(CURLOPT_HTTP09_ALLOWED, 1L);
}

// The way to the server: through the route's proxy, if any, within the
// connect timeout.
void SetRoute(CurlOptions& set, const TransferRequest& request) {
  const std::chrono::milliseconds connectTimeout = request.connectTimeout.count() != 0
                                                       ? request.connectTimeout
                                                       : CurrentTransferSettings().connectTimeout;
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  if (!request.userAgent.empty()) set(CURLOPT_USERAGENT, request.userAgent.c_str());
  // Always explicit, so that libcurl never reads proxy variables of its own
  // behind libproxy's back.
  set(CURLOPT_PROXY, request.route.proxy.c_str());
  set(CURLOPT_NOPROXY, "");
  if (!request.route.Direct()) set(CURLOPT_PROXYPORT, request.route.port);
}

// Signing in to the server, when the URL names a user, and to the proxy.
void SetSignIn(CurlOptions& set, const TransferRequest& request) {
  // With more than one scheme allowed libcurl waits for the server's
  // challenge, as the Windows client does, instead of sending Basic at once.
  if (request.serverLogin) set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
  if (request.proxyLogin && !request.ownNtlm) {
    set(CURLOPT_PROXYUSERNAME, request.proxyLogin->userName.c_str());
    set(CURLOPT_PROXYPASSWORD, request.proxyLogin->password.Reveal().c_str());
    // With one scheme, libcurl signs in with the first request (Basic, or
    // the first NTLM message); with several, it waits for the proxy's
    // refusal and takes the strongest of them the proxy offers, if any.
    set(CURLOPT_PROXYAUTH, request.proxySchemes);
  } else if (request.ownTicket) {
    // The user's own Kerberos ticket, wherever GSS-API finds it, answers a
    // proxy whose refusal offers Negotiate, as Windows' client answers with
    // the signed-in user's credentials. Only after that refusal: a proxy
    // that does not ask learns nothing of the ticket.
    set(CURLOPT_PROXYUSERPWD, ":");
    set(CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_ONLY);
  }
}

// libcurl sends the request again itself after a refusal it can answer: a
// 401 when the URL names a user, a proxy's 407 when it has the credentials,
// or the user's own ticket, to try.
ResponseRetries RetriesOf(const TransferRequest& request) {
  return {.afterServerRefusal = request.serverLogin,
          .afterProxyRefusal =
              (request.proxyLogin && !request.ownNtlm) || request.ownTicket};
}

// libcurl's account of how a transfer ended.
TransferFailure FailureOf(CURL* easy, CURLcode code) {
  TransferFailure failure{code};
  long osError = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
  failure.osError = static_cast<int>(osError);
  curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &failure.certificateCheck);
  curl_off_t sentAt = 0;
  curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sentAt);
  failure.requestSent = sentAt > 0;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &failure.redirects);
  curl_off_t connectedAt = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectedAt);
  failure.connected = connectedAt > 0;
  return failure;
}

}  // namespace

Transfer::Transfer(TransferRequest request)
    : request_(std::move(request)),
      authorityFile_(CurrentTransferSettings().certificateAuthorityFile),
      response_(request_.http, RetriesOf(request_)),
      performer_(std::make_unique<Fiber>([this] { RunPerformer(); })) {
  const PhaseTimer timer(StartPhase::CurlSetUp);
  // libcurl is set up for the process before any of its handles is made.
  SetUpCurlOnce();
  multi_.reset(curl_multi_init());
  easy_.reset(curl_easy_init());
}

Transfer::~Transfer() {
  // The performer's stack is let go only once it has returned. With a piece
  // in hand libcurl is in the middle of its work: the piece is refused, and
  // libcurl finishes before anything is cleaned up.
  stopPerformer_ = true;
  ResumePerformer();
  if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
  if (easy_) NoteCurlTimes(easy_.get());
}

void Transfer::Configure() {
  CurlOptions set(easy_.get());
  set(CURLOPT_URL, request_.url.c_str());
  ShareConnections(set, request_, authorityFile_);
  SetProtocols(set);
  set.Then([](CURL* easy) { return KeptConnections::Track(easy); });
  set(CURLOPT_PREREQFUNCTION, &Transfer::OnConnectionReady);
  set(CURLOPT_PREREQDATA, this);
  if (request_.newConnection) set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  set(CURLOPT_WRITEDATA, this);
  SetRoute(set, request_);
  SetSignIn(set, request_);
  if (request_.ownNtlm && set.Result() == CURLE_OK) ntlm_ = NtlmSignIn::Prepare(request_);
  if (ntlm_) set.Then([this](CURL* easy) { return ntlm_->Apply(easy); });
  set.Then([this](CURL* easy) { return TrustCertificates(easy, authorityFile_); });
  if (set.Result() != CURLE_OK) Finish({set.Result()});
}

DWORD Transfer::Start() {
  // Handles libcurl could not make, and a transfer its multi handle would
  // not take, fail as libcurl fails what it cannot begin.
  if (!multi_ || !easy_) Finish({.code = CURLE_OUT_OF_MEMORY});
  if (!done_) Configure();
  if (!done_ && curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK)
    Finish({.code = CURLE_FAILED_INIT});
  if (!done_) {
    attached_ = true;
    Pump([this] { return response_.Ready(); });
  }
  return StartedOk() ? ERROR_SUCCESS : InternetErrorFor(failure_);
}

// The login's ticket is GSS-API's only while libcurl works for this
// transfer: no other transfer, and so no other proxy, can take it.
// The ticket signs in before the response; once its body flows, the reads
// need no sign-in and no switch of GSS-API's cache.
void Transfer::ResumePerformer() {
  const bool signingIn = !response_.BodyStarted() && request_.proxyLogin;
  const TicketInUse ticket(signingIn ? request_.proxyLogin->ticket.get() : nullptr);
  performer_->Resume();
}

unsigned long Transfer::ProxySchemesOffered() const {
  long offered = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_PROXYAUTH_AVAIL, &offered);
  const ResponseHead& head = response_.Head();
  const unsigned long ntlm = head.AsksForProxySignIn() ? NtlmOffered(head) : 0;
  return static_cast<unsigned long>(offered) | ntlm;
}

bool Transfer::StartedOk() const {
  if (!done_) return true;  // ready, with the body still to come
  if (InternetErrorFor(failure_) == ERROR_SUCCESS) return true;
  // The body's failure is the reader's to report.
  return response_.Ready();
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count,
                               void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  transfer->lastProgress_ = Clock::now();
  // libcurl records the status of the server's responses as they start,
  // but not that of the proxy's answers to CONNECT.
  long recorded = 0;
  curl_easy_getinfo(transfer->easy_.get(), CURLINFO_RESPONSE_CODE, &recorded);
  // Refused before libcurl reads a byte of the body: a short count stops it.
  if (!transfer->response_.HeaderLine({data, size * count}, recorded)) return 0;
  return size * count;
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count,
                             void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t pieceSize = size * count;
  // Only the performer can wait for the reader; a piece that came any other
  // way, or after the transfer was closed, fails the transfer rather than
  // being lost without a word.
  if (transfer->stopPerformer_ || !transfer->performer_->Running()) return CURL_WRITEFUNC_ERROR;
  if (!transfer->response_.BodyArrives()) return 0;
  transfer->lastProgress_ = Clock::now();
  if (pieceSize == 0) return 0;
  transfer->piece_ = data;
  transfer->pieceLeft_ = pieceSize;
  transfer->performer_->Suspend();
  transfer->piece_ = nullptr;
  if (transfer->stopPerformer_) return CURL_WRITEFUNC_ERROR;
  return pieceSize;
}

// Called once the connection for the request is there, new or kept, just
// before the request goes out on it.
int Transfer::OnConnectionReady(void* self, char* peerAddress, char* localAddress, int peerPort,
                                int localPort) {
  auto* transfer = static_cast<Transfer*>(self);
  long newConnections = 0;
  curl_easy_getinfo(transfer->easy_.get(), CURLINFO_NUM_CONNECTS, &newConnections);
  const bool kept = newConnections == 0;
  transfer->response_.ConnectionReady(
      kept, kept && KeptConnections::HasUnreadBytes(peerAddress, peerPort, localAddress, localPort));
  return CURL_PREREQFUNC_OK;
}

bool Transfer::RefusedWithoutStatusLineOnKeptConnection() const {
  return response_.NoStatusLineOnKeptConnection() && RefusedAsNoResponse(failure_);
}

void Transfer::Pump(const std::function<bool()>& ready) {
  // Time spent outside Pump is the caller's, not the server's.
  lastProgress_ = Clock::now();
  while (!done_ && !ready()) {
    const bool pieceTaken = InsidePiece();
    ResumePerformer();
    // A piece for the reader, which libcurl waits for.
    if (InsidePiece()) return;
    if (performed_ != CURLM_OK) {
      Finish({.multi = performed_});
      return;
    }
    CollectResult();
    if (done_ || ready()) return;
    // libcurl receives no more after handing a piece over; the next is
    // usually there already, and asking for it costs no more than waiting.
    if (pieceTaken) continue;
    if (WaitingPastReceiveTimeout()) {
      Finish({.requestSent = true, .connected = true, .receiveTimedOut = true});
      return;
    }
    curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(kLongestPoll.count()), nullptr);
  }
}

void Transfer::RunPerformer() {
  while (!stopPerformer_) {
    int running = 0;
    performed_ = curl_multi_perform(multi_.get(), &running);
    if (!stopPerformer_) performer_->Suspend();
  }
}

// libcurl's own connect timeout covers connecting, the TLS handshake and a
// proxy tunnel; from then on the server must make progress within the
// receive timeout while we wait for it (never while the reader has a piece
// in hand).
//
// The response's head must also have ended within the receive timeout of the
// request, however its pieces trickle in (a 100 Continue, or a header line,
// every few seconds): the caller's Start has no bound otherwise.
bool Transfer::WaitingPastReceiveTimeout() {
  const Clock::time_point now = Clock::now();
  if (!requestSent_) {
    curl_off_t sentAt = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &sentAt);
    if (sentAt == 0) return false;
    requestSent_ = true;
    requestSentAt_ = lastProgress_ = now;
  }
  const std::chrono::milliseconds timeout = CurrentTransferSettings().receiveTimeout;
  const bool headEnded = response_.HeadEnded() || response_.BodyStarted();
  return now - lastProgress_ >= timeout || (!headEnded && now - requestSentAt_ >= timeout);
}

void Transfer::CollectResult() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != easy_.get()) continue;
    Finish(FailureOf(easy_.get(), message->data.result));
  }
}

// failure: what libcurl, or the driving of it, says went wrong; the
// response's reading adds what it knew, and one table reads it all.
void Transfer::Finish(TransferFailure failure) {
  done_ = true;
  if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
  attached_ = false;
  const bool failed =
      failure.code != CURLE_OK || failure.multi != CURLM_OK || failure.receiveTimedOut;
  response_.Ended(failed);
  response_.Describe(failure);
  failure_ = failure;
}

void Transfer::DiscardBodyAtHand(std::size_t most) {
  // A few turns of libcurl's work without waiting take what has arrived.
  for (int turn = 0; turn < 4 && !done_; ++turn) {
    if (InsidePiece()) {
      if (pieceLeft_ > most) return;
      most -= pieceLeft_;
      pieceLeft_ = 0;
    }
    ResumePerformer();
    if (performed_ != CURLM_OK) return;
    CollectResult();
  }
}

DWORD Transfer::Read(void* out, std::size_t size, std::size_t& read) {
  read = 0;
  if (size == 0) return ERROR_SUCCESS;
  while (pieceLeft_ == 0) {
    if (done_) return InternetErrorFor(failure_);
    Pump([this] { return pieceLeft_ != 0; });
  }
  read = std::min(size, pieceLeft_);
  std::memcpy(out, piece_, read);
  piece_ += read;
  pieceLeft_ -= read;
  return ERROR_SUCCESS;
}
