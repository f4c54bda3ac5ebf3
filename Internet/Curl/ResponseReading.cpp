#include "ResponseReading.h"

#include <optional>

namespace {

std::string_view WithoutLineBreak(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

void ResponseReading::ConnectionReady(bool kept, bool bytesWaiting) {
  keptConnection_ = kept;
  bytesWaiting_ = kept && bytesWaiting;
}

bool ResponseReading::HeaderLine(std::string_view received, long serverStatus) {
  if (!http_) return true;
  const std::string_view line = WithoutLineBreak(received);
  if (ResponseHead::RefusedLine(line)) {
    refused_ = true;
    return false;
  }
  if (const std::optional<int> status = ResponseHead::StatusOfLine(line)) {
    head_ = ResponseHead(*status);
    headFromTunnel_ = serverStatus != *status;
    headComplete_ = false;
  } else if (line.empty()) {
    // 1xx answers are followed by the real one.
    headComplete_ = head_.Status() >= 200;
  } else {
    head_.AddLine(line);
  }
  return true;
}

// A body comes after its response's head, except in a reply that begins
// with no status line at all: Windows' client takes the whole of that as the
// body of a 200, as HTTP/0.9's replies were. Not after an interim response
// (1xx), nor when the bytes were waiting on a kept connection before the
// request went out: those are what an earlier response left behind.
bool ResponseReading::BodyArrives() {
  if (bodyStarted_) return true;
  if (!HeadEnded()) {
    const bool statusLineSeen = head_.Status() != 0 && !headFromTunnel_;
    if (statusLineSeen || bytesWaiting_) {
      refused_ = true;
      return false;
    }
    head_ = ResponseHead(200);
    headFromTunnel_ = false;
    headComplete_ = true;
  }
  bodyStarted_ = true;
  return true;
}

void ResponseReading::Ended(bool failed) {
  failed = failed || refused_;
  // A final head that the server's close cut short, which libcurl ends
  // without an error, is the whole response, with no body, as Windows'
  // client takes it.
  if (!failed && http_ && !headComplete_ && !headFromTunnel_ && head_.Status() >= 200)
    headComplete_ = true;
  // What the client refused is never an answer, not even a proxy's request
  // to sign in: the refusal stands.
  if (failed && !refused_ && http_ && headFromTunnel_ && headComplete_ && head_.Status() >= 300)
    TunnelRefusal();
}

// A proxy that asks for a sign-in before it opens the tunnel answers in place
// of the server: its status and headers are the response, and there is no
// body. Any other refusal (a redirect to a page of its own, say) would pass
// the proxy's answer off as the server's, which was never reached: it ends
// the transfer, and nothing of it is read.
void ResponseReading::TunnelRefusal() {
  if (!head_.AsksForProxySignIn()) {
    tunnelRefused_ = true;
    return;
  }
  tunnelSignIn_ = true;
  headFromTunnel_ = false;
}

bool ResponseReading::Ready() const {
  if (bodyStarted_) return true;
  return http_ && headComplete_ && !headFromTunnel_ && CertainlyFinal();
}

// A response is final unless libcurl is going to send the request again.
bool ResponseReading::CertainlyFinal() const {
  if (head_.Status() == 401 && retries_.afterServerRefusal) return false;
  if (head_.AsksForProxySignIn() && retries_.afterProxyRefusal) return false;
  return true;
}

void ResponseReading::Describe(TransferFailure& failure) const {
  failure.answerRefused = refused_;
  failure.headMissing = !HeadEnded();
  failure.insideHead = http_ && !headComplete_;
  failure.tunnelRefused = tunnelRefused_;
  failure.tunnelSignIn = tunnelSignIn_;
}
