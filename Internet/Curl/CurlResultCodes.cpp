#include "CurlResultCodes.h"

#include <openssl/x509_vfy.h>

#include <cerrno>

namespace {

DWORD BrokenConnection(int osError) {
  if (osError == ECONNRESET || osError == EPIPE)
    return ERROR_INTERNET_CONNECTION_RESET;
  return ERROR_INTERNET_CONNECTION_ABORTED;
}

DWORD RejectedCertificate(long certificateCheck) {
  switch (certificateCheck) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    // libcurl compares the name itself once the chain has passed, before it
    // reads the chain's result: a wrong name leaves its "not checked yet".
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    default:
      return ERROR_INTERNET_INVALID_CA;
  }
}

// libcurl's code, as libcurl would have given it had it known what the
// transfer knew: the code the tables below read.
CURLcode CodeWithTransferFacts(const TransferFailure& failure) {
  if (failure.tunnelSignIn) return CURLE_OK;
  // The client refused the answer, whatever libcurl made of what followed.
  if (failure.answerRefused) return CURLE_WEIRD_SERVER_REPLY;
  if (failure.multi != CURLM_OK)
    return failure.multi == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  if (failure.receiveTimedOut) return CURLE_OPERATION_TIMEDOUT;
  // libcurl reports a header line longer than it takes (100 KiB) as memory
  // run out: it is the server's answer that is at fault.
  if (failure.code == CURLE_OUT_OF_MEMORY && failure.insideHead && failure.requestSent)
    return CURLE_WEIRD_SERVER_REPLY;
  return failure.code;
}

}  // namespace

DWORD InternetErrorFor(const TransferFailure& failure) {
  if (failure.tunnelSignIn) return ERROR_SUCCESS;
  // Whatever the proxy said instead (a redirect, a page of its own), it is
  // not the server's answer: Windows' client rejects it as an invalid
  // response, whatever libcurl made of it.
  if (failure.tunnelRefused) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
  switch (CodeWithTransferFacts(failure)) {
    case CURLE_OK:
      // libcurl saw nothing wrong, but no head of the server's came.
      if (failure.headMissing) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return ERROR_SUCCESS;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Also what a redirect to a scheme we do not follow gives, and an
      // answer that is not HTTP at all (taken for the long-gone HTTP/0.9).
      if (failure.redirects > 0) return ERROR_HTTP_REDIRECT_FAILED;
      if (failure.requestSent) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_PROXY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_QUOTE_ERROR:
      // The server turned the request down; its answer is the message.
      return ERROR_INTERNET_EXTENDED_ERROR;
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_PASS_REPLY:
      return ERROR_INTERNET_INCORRECT_PASSWORD;
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
      return BrokenConnection(failure.osError);
    case CURLE_RECV_ERROR:
      // Without a socket error the bytes arrived but made no sense, such as
      // broken chunk framing.
      if (failure.osError == 0) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return BrokenConnection(failure.osError);
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION:
      return RejectedCertificate(failure.certificateCheck);
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
      // libcurl 8 gives this for an answer whose header lines outgrow what it
      // takes (7.88 called that memory run out), and for a request of ours
      // too large to build, which never went out.
      if (failure.requestSent) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return ERROR_NOT_ENOUGH_MEMORY;
#endif
#if LIBCURL_VERSION_NUM >= 0x080800
    case CURLE_ECH_REQUIRED:
      // The server would not take the handshake's encrypted hello.
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
#endif
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

bool Unreachable(const TransferFailure& failure) {
  if (failure.tunnelRefused) return false;  // the proxy answered
  switch (CodeWithTransferFacts(failure)) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return true;
    case CURLE_OPERATION_TIMEDOUT:
      return !failure.connected && !failure.receiveTimedOut;
    default:
      return false;
  }
}

bool RefusedAsNoResponse(const TransferFailure& failure) {
  return CodeWithTransferFacts(failure) == CURLE_WEIRD_SERVER_REPLY;
}
