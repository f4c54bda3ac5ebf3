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

std::string_view WithoutLineBreak(const char* data, std::size_t size) {
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  return line;
}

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
// Negotiate) keeps its connections to itself, as every transfer did: they
// end with it, so that each Start signs in as it always has.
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

}  // namespace

Transfer::Transfer(TransferRequest request)
    : request_(std::move(request)),
      authorityFile_(CurrentTransferSettings().certificateAuthorityFile),
      performer_(std::make_unique<Fiber>([this] { RunPerformer(); })) {
  const PhaseTimer timer(StartPhase::CurlSetUp);
  // libcurl is set up for the process before any of its handles is made.
  SetUpCurlOnce();
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
}

Transfer::~Transfer() {
  // The performer's stack is let go only once it has returned. With a piece
  // in hand libcurl is in the middle of its work: the piece is refused, and
  // libcurl finishes before anything is cleaned up.
  stopPerformer_ = true;
  ResumePerformer();
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  if (easy_) NoteCurlTimes(easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
}

void Transfer::Configure() {
  CurlOptions set(easy_);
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
  if (!multi_ || !easy_) return ERROR_NOT_ENOUGH_MEMORY;
  Configure();
  if (!done_) {
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
    attached_ = true;
    Pump([this] { return ResponseReady(); });
  }
  if (StartedOk()) return ERROR_SUCCESS;
  const DWORD error = InternetErrorFor(failure_);
  return error != ERROR_SUCCESS ? error : ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

// A response is final unless libcurl is going to send the request again:
// after a 401 when the URL names a user, or a proxy's 407 when it has
// credentials, or the user's own ticket, to try.
bool Transfer::CertainlyFinal(const ResponseHead& head) const {
  if (head.Status() == 401 && request_.serverLogin) return false;
  const bool curlSignsIn = (request_.proxyLogin && !request_.ownNtlm) || request_.ownTicket;
  if (head.AsksForProxySignIn() && curlSignsIn) return false;
  return true;
}

// The login's ticket is GSS-API's only while libcurl works for this
// transfer: no other transfer, and so no other proxy, can take it.
// The ticket signs in before the response; once its body flows, the reads
// need no sign-in and no switch of GSS-API's cache.
void Transfer::ResumePerformer() {
  const bool signingIn = !bodyStarted_ && request_.proxyLogin;
  const TicketInUse ticket(signingIn ? request_.proxyLogin->ticket.get() : nullptr);
  performer_->Resume();
}

unsigned long Transfer::ProxySchemesOffered() const {
  long offered = 0;
  curl_easy_getinfo(easy_, CURLINFO_PROXYAUTH_AVAIL, &offered);
  const unsigned long ntlm = head_.AsksForProxySignIn() ? NtlmOffered(head_) : 0;
  return static_cast<unsigned long>(offered) | ntlm;
}

bool Transfer::ResponseReady() const {
  if (bodyStarted_) return true;
  return request_.http && headComplete_ && !headFromTunnel_ && CertainlyFinal(head_);
}

bool Transfer::StartedOk() const {
  if (!done_) return true;  // ready, with the body still to come
  if (failure_.code == CURLE_OK)
    return !request_.http || (headComplete_ && !headFromTunnel_);
  // The body's failure is the reader's to report.
  return ResponseReady();
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count,
                               void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  transfer->lastProgress_ = Clock::now();
  if (!transfer->request_.http) return size * count;
  const std::string_view line = WithoutLineBreak(data, size * count);
  // Refused before libcurl reads a byte of the body: a short count stops it.
  if (ResponseHead::RefusedLine(line)) {
    transfer->refused_ = true;
    return 0;
  }
  transfer->HeaderLine(line);
  return size * count;
}

void Transfer::HeaderLine(std::string_view line) {
  if (const std::optional<int> status = ResponseHead::StatusOfLine(line)) {
    // libcurl records the status of the server's responses as they start,
    // but not that of the proxy's answers to CONNECT.
    long recorded = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &recorded);
    head_ = ResponseHead(*status);
    headFromTunnel_ = recorded != *status;
    headComplete_ = false;
  } else if (line.empty()) {
    // 1xx answers are followed by the real one.
    headComplete_ = head_.Status() >= 200;
  } else {
    head_.AddLine(line);
  }
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count,
                             void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t pieceSize = size * count;
  // Only the performer can wait for the reader; a piece that came any other
  // way, or after the transfer was closed, fails the transfer rather than
  // being lost without a word.
  if (transfer->stopPerformer_ || !transfer->performer_->Running()) return CURL_WRITEFUNC_ERROR;
  if (!transfer->bodyStarted_ && !transfer->TakesBody()) {
    transfer->refused_ = true;
    return 0;
  }
  transfer->bodyStarted_ = true;
  transfer->lastProgress_ = Clock::now();
  if (pieceSize == 0) return 0;
  transfer->piece_ = data;
  transfer->pieceLeft_ = pieceSize;
  transfer->performer_->Suspend();
  transfer->piece_ = nullptr;
  if (transfer->stopPerformer_) return CURL_WRITEFUNC_ERROR;
  return pieceSize;
}

// A body comes after its response's head, except in a reply that begins
// with no status line at all: Windows' client takes the whole of that as the
// body of a 200, as HTTP/0.9's replies were. Not after an interim response
// (1xx), nor when the bytes were waiting on a kept connection before the
// request went out: those are what an earlier response left behind.
bool Transfer::TakesBody() {
  if (!request_.http || (headComplete_ && !headFromTunnel_)) return true;
  const bool statusLineSeen = head_.Status() != 0 && !headFromTunnel_;
  if (statusLineSeen || bytesLeftOnConnection_) return false;
  head_ = ResponseHead(200);
  headFromTunnel_ = false;
  headComplete_ = true;
  return true;
}

// Called once the connection for the request is there, new or kept, just
// before the request goes out on it.
int Transfer::OnConnectionReady(void* self, char* peerAddress, char* localAddress, int peerPort,
                                int localPort) {
  auto* transfer = static_cast<Transfer*>(self);
  long newConnections = 0;
  curl_easy_getinfo(transfer->easy_, CURLINFO_NUM_CONNECTS, &newConnections);
  transfer->keptConnection_ = newConnections == 0;
  transfer->bytesLeftOnConnection_ =
      transfer->keptConnection_ &&
      KeptConnections::HasUnreadBytes(peerAddress, peerPort, localAddress, localPort);
  return CURL_PREREQFUNC_OK;
}

bool Transfer::RefusedWithoutStatusLineOnKeptConnection() const {
  return request_.http && keptConnection_ && failure_.code == CURLE_WEIRD_SERVER_REPLY && head_.Status() == 0;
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
      Finish({performed_ == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT});
      return;
    }
    CollectResult();
    if (done_ || ready()) return;
    // libcurl receives no more after handing a piece over; the next is
    // usually there already, and asking for it costs no more than waiting.
    if (pieceTaken) continue;
    if (WaitingPastReceiveTimeout()) {
      TransferFailure timedOut{CURLE_OPERATION_TIMEDOUT};
      timedOut.connected = timedOut.requestSent = true;
      Finish(timedOut);
      return;
    }
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(kLongestPoll.count()), nullptr);
  }
}

void Transfer::RunPerformer() {
  while (!stopPerformer_) {
    int running = 0;
    performed_ = curl_multi_perform(multi_, &running);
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
    curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &sentAt);
    if (sentAt == 0) return false;
    requestSent_ = true;
    requestSentAt_ = lastProgress_ = now;
  }
  const std::chrono::milliseconds timeout = CurrentTransferSettings().receiveTimeout;
  const bool headEnded = !request_.http || bodyStarted_ || (headComplete_ && !headFromTunnel_);
  return now - lastProgress_ >= timeout || (!headEnded && now - requestSentAt_ >= timeout);
}

void Transfer::CollectResult() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != easy_) continue;
    TransferFailure failure{message->data.result};
    long osError = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
    failure.osError = static_cast<int>(osError);
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &failure.certificateCheck);
    curl_off_t sentAt = 0;
    curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &sentAt);
    failure.requestSent = sentAt > 0;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &failure.redirects);
    curl_off_t connectedAt = 0;
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connectedAt);
    failure.connected = connectedAt > 0;
    // libcurl reports a header line longer than it takes (100 KiB) as memory
    // run out: it is the server's answer that is at fault.
    if (failure.code == CURLE_OUT_OF_MEMORY && failure.requestSent && request_.http &&
        !headComplete_)
      failure.code = CURLE_WEIRD_SERVER_REPLY;
    Finish(failure);
  }
}

void Transfer::Finish(TransferFailure failure) {
  done_ = true;
  failure_ = refused_ ? TransferFailure{CURLE_WEIRD_SERVER_REPLY} : failure;
  // A final head that the server's close cut short, which libcurl ends
  // without an error, is the whole response, with no body, as Windows'
  // client takes it.
  if (failure_.code == CURLE_OK && request_.http && !headComplete_ && !headFromTunnel_ &&
      head_.Status() >= 200)
    headComplete_ = true;
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  if (failure_.code != CURLE_OK && request_.http && headFromTunnel_ && headComplete_ &&
      head_.Status() >= 300)
    TakeTunnelRefusal();
}

// A proxy that asks for a sign-in before it opens the tunnel answers in place
// of the server: its status and headers are the response, and there is no
// body. Any other refusal (a redirect to a page of its own, say) would pass
// the proxy's answer off as the server's, which was never reached: it ends
// the transfer, and nothing of it is read.
void Transfer::TakeTunnelRefusal() {
  if (!head_.AsksForProxySignIn()) {
    failure_.tunnelRefused = true;
    return;
  }
  failure_ = {};
  headFromTunnel_ = false;
  bodyWithheld_ = true;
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
