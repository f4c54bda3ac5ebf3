// What a transfer's response is, from what arrives of it: told each head
// line, the pieces of the body and the end of the transfer, it says the
// response's status and headers, whether its head has ended, whether a body
// may follow, and what a proxy's answer to the tunnel's CONNECT means. It
// knows nothing of libcurl: Transfer tells it what libcurl hands over.
#pragma once

#include <string_view>

#include "CurlResultCodes.h"
#include "ResponseHead.h"

// Who answers a refusal by sending the request again, within one transfer.
struct ResponseRetries {
  bool afterServerRefusal = false;  // a 401: libcurl signs in to the server
  bool afterProxyRefusal = false;  // a proxy's 407: libcurl signs in to the proxy
};

class ResponseReading {
 public:
  // http false: an FTP transfer, whose reply has no head.
  ResponseReading(bool http, ResponseRetries retries) : http_(http), retries_(retries) {}

  // The connection is there for the request, just before it goes out: kept
  // from an earlier request or not, and with bytes already waiting on it.
  void ConnectionReady(bool kept, bool bytesWaiting);
  // A line of a head, as received, line break and all. serverStatus: the
  // status libcurl has recorded for the server's latest response, which a
  // proxy's answer to CONNECT never is. Returns false when the line refuses
  // the response, before a byte of its body is read.
  bool HeaderLine(std::string_view received, long serverStatus);
  // A piece of the body has come. Returns whether it is a body the reader
  // may have, as the first piece decides; false refuses the response.
  bool BodyArrives();
  // The transfer has ended; failed: libcurl (or driving it) failed.
  void Ended(bool failed);

  // The latest response's head, complete or not.
  const ResponseHead& Head() const { return head_; }
  bool BodyStarted() const { return bodyStarted_; }
  // The server's head has ended (without HTTP there is none): what follows
  // is the body.
  bool HeadEnded() const { return !http_ || (headComplete_ && !headFromTunnel_); }
  // The response is there for the caller: its head is final (no sign-in will
  // send the request again) or its body has begun.
  bool Ready() const;
  // The response's body never reaches the reader, whatever its headers say:
  // that of a proxy's refusal of a tunnel, which libcurl keeps to itself.
  bool BodyWithheld() const { return tunnelSignIn_; }
  // The reply on a kept connection began with no status line.
  bool NoStatusLineOnKeptConnection() const {
    return http_ && keptConnection_ && head_.Status() == 0;
  }
  // Adds to a failure what the response made of it (CurlResultCodes.h).
  void Describe(TransferFailure& failure) const;

 private:
  bool CertainlyFinal() const;
  void TunnelRefusal();

  const bool http_;
  const ResponseRetries retries_;
  ResponseHead head_;
  bool headFromTunnel_ = false;  // head_ answers the proxy's CONNECT
  bool headComplete_ = false;
  bool bodyStarted_ = false;
  bool refused_ = false;
  bool keptConnection_ = false;
  bool bytesWaiting_ = false;
  bool tunnelRefused_ = false;
  bool tunnelSignIn_ = false;
};
