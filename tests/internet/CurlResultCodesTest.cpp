#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

#include "CurlResultCodes.h"
#include "SysUtils.h"

namespace {

struct Situation {
  const char* name;
  TransferFailure failure;
  DWORD expected;
};

const Situation kSituations[] = {
    {"Success", {.code = CURLE_OK}, ERROR_SUCCESS},
    {"NameNotResolved", {.code = CURLE_COULDNT_RESOLVE_HOST}, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {"ProxyNameNotResolved",
     {.code = CURLE_COULDNT_RESOLVE_PROXY},
     ERROR_INTERNET_NAME_NOT_RESOLVED},
    {"Refused",
     {.code = CURLE_COULDNT_CONNECT, .osError = ECONNREFUSED},
     ERROR_INTERNET_CANNOT_CONNECT},
    {"TimedOut", {.code = CURLE_OPERATION_TIMEDOUT}, ERROR_INTERNET_TIMEOUT},
    {"ResetWhileReceiving",
     {.code = CURLE_RECV_ERROR, .osError = ECONNRESET},
     ERROR_INTERNET_CONNECTION_RESET},
    {"ResetWhileSending",
     {.code = CURLE_SEND_ERROR, .osError = ECONNRESET},
     ERROR_INTERNET_CONNECTION_RESET},
    {"PipeBrokenWhileSending",
     {.code = CURLE_SEND_ERROR, .osError = EPIPE},
     ERROR_INTERNET_CONNECTION_RESET},
    {"OtherReceiveFailure",
     {.code = CURLE_RECV_ERROR, .osError = ETIMEDOUT},
     ERROR_INTERNET_CONNECTION_ABORTED},
    {"ReceivedNonsense",
     {.code = CURLE_RECV_ERROR, .osError = 0},
     ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"BodyCutShort", {.code = CURLE_PARTIAL_FILE}, ERROR_INTERNET_CONNECTION_ABORTED},
    {"WeirdReply", {.code = CURLE_WEIRD_SERVER_REPLY}, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"NothingReceived", {.code = CURLE_GOT_NOTHING}, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"TooManyRedirects", {.code = CURLE_TOO_MANY_REDIRECTS}, ERROR_HTTP_REDIRECT_FAILED},
    {"CertificateExpired",
     {.code = CURLE_PEER_FAILED_VERIFICATION, .certificateCheck = X509_V_ERR_CERT_HAS_EXPIRED},
     ERROR_INTERNET_SEC_CERT_DATE_INVALID},
    {"CertificateNotYetValid",
     {.code = CURLE_PEER_FAILED_VERIFICATION, .certificateCheck = X509_V_ERR_CERT_NOT_YET_VALID},
     ERROR_INTERNET_SEC_CERT_DATE_INVALID},
    {"CertificateForOtherName",
     {.code = CURLE_PEER_FAILED_VERIFICATION, .certificateCheck = X509_V_ERR_UNSPECIFIED},
     ERROR_INTERNET_SEC_CERT_CN_INVALID},
    {"CertificateSelfSigned",
     {.code = CURLE_PEER_FAILED_VERIFICATION,
      .certificateCheck = X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
     ERROR_INTERNET_INVALID_CA},
    {"CertificateIssuerUnknown",
     {.code = CURLE_PEER_FAILED_VERIFICATION,
      .certificateCheck = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
     ERROR_INTERNET_INVALID_CA},
    {"HandshakeFailed", {.code = CURLE_SSL_CONNECT_ERROR}, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {"UrlMalformed", {.code = CURLE_URL_MALFORMAT}, ERROR_INTERNET_INVALID_URL},
    {"ProtocolUnsupported",
     {.code = CURLE_UNSUPPORTED_PROTOCOL},
     ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    {"AnswerNotHttp",
     {.code = CURLE_UNSUPPORTED_PROTOCOL, .requestSent = true},
     ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"RedirectToUnsupportedProtocol",
     {.code = CURLE_UNSUPPORTED_PROTOCOL, .requestSent = true, .redirects = 1},
     ERROR_HTTP_REDIRECT_FAILED},
    {"OutOfMemory", {.code = CURLE_OUT_OF_MEMORY}, ERROR_NOT_ENOUGH_MEMORY},
    {"FtpFileMissing", {.code = CURLE_REMOTE_FILE_NOT_FOUND}, ERROR_INTERNET_EXTENDED_ERROR},
    {"FtpLoginRefused", {.code = CURLE_LOGIN_DENIED}, ERROR_INTERNET_INCORRECT_PASSWORD},
    {"SomethingElse", {.code = CURLE_BAD_FUNCTION_ARGUMENT}, ERROR_INTERNET_INTERNAL_ERROR},
    // What the transfer knew beside libcurl's code.
    {"HeaderLineTooLong",
     {.code = CURLE_OUT_OF_MEMORY, .requestSent = true, .insideHead = true},
     ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"OutOfMemoryPastTheHead",
     {.code = CURLE_OUT_OF_MEMORY, .requestSent = true},
     ERROR_NOT_ENOUGH_MEMORY},
    {"OutOfMemoryBeforeTheRequest",
     {.code = CURLE_OUT_OF_MEMORY, .insideHead = true},
     ERROR_NOT_ENOUGH_MEMORY},
    {"MultiHandleOutOfMemory", {.multi = CURLM_OUT_OF_MEMORY}, ERROR_NOT_ENOUGH_MEMORY},
    {"MultiHandleFailed", {.multi = CURLM_INTERNAL_ERROR}, ERROR_INTERNET_INTERNAL_ERROR},
    {"ReceiveTimedOut",
     {.requestSent = true, .connected = true, .receiveTimedOut = true},
     ERROR_INTERNET_TIMEOUT},
    {"AnswerRefused",
     {.code = CURLE_WRITE_ERROR, .requestSent = true, .answerRefused = true},
     ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"AnswerRefusedBeforeAReset",
     {.code = CURLE_RECV_ERROR, .osError = ECONNRESET, .answerRefused = true},
     ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"EndedWithoutAHead", {.code = CURLE_OK, .headMissing = true}, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"ResetBeforeTheHead",
     {.code = CURLE_RECV_ERROR, .osError = ECONNRESET, .headMissing = true},
     ERROR_INTERNET_CONNECTION_RESET},
    {"TunnelRefused",
     {.code = CURLE_PROXY, .connected = true, .tunnelRefused = true},
     ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"TunnelRefusedUntilSignedIn",
     {.code = CURLE_PROXY, .connected = true, .answerRefused = true, .tunnelSignIn = true},
     ERROR_SUCCESS},
// Codes that libcurl 7.88 does not have.
#if LIBCURL_VERSION_NUM >= 0x080600
    {"AnswerHeadersTooLarge",
     {.code = CURLE_TOO_LARGE, .requestSent = true},
     ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {"RequestTooLargeToSend", {.code = CURLE_TOO_LARGE}, ERROR_NOT_ENOUGH_MEMORY},
#endif
#if LIBCURL_VERSION_NUM >= 0x080800
    {"EncryptedHelloRefused",
     {.code = CURLE_ECH_REQUIRED, .connected = true},
     ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
#endif
};

void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.name; }

class CurlResultCodes : public testing::TestWithParam<Situation> {};

TEST_P(CurlResultCodes, GivesTheWindowsCode) {
  EXPECT_EQ(InternetErrorFor(GetParam().failure), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Situations, CurlResultCodes, testing::ValuesIn(kSituations),
                         [](const auto& info) { return std::string(info.param.name); });

struct Reach {
  const char* name;
  TransferFailure failure;
  bool unreachable;
};

// Which failures pass a proxy list on to its next entry: only those where
// the entry never answered.
const Reach kReaches[] = {
    {"Refused", {.code = CURLE_COULDNT_CONNECT, .osError = ECONNREFUSED}, true},
    {"NameNotResolved", {.code = CURLE_COULDNT_RESOLVE_PROXY}, true},
    {"NoConnectionInTime", {.code = CURLE_OPERATION_TIMEDOUT}, true},
    {"ConnectedThenSilent", {.code = CURLE_OPERATION_TIMEDOUT, .connected = true}, false},
    {"AnsweredNonsense",
     {.code = CURLE_WEIRD_SERVER_REPLY, .requestSent = true, .connected = true},
     false},
    {"RefusedTheTunnel", {.code = CURLE_PROXY, .connected = true}, false},
    {"HungUp", {.code = CURLE_GOT_NOTHING, .requestSent = true, .connected = true}, false},
    {"HandshakeFailed", {.code = CURLE_SSL_CONNECT_ERROR, .connected = true}, false},
    {"SilentPastTheReceiveTimeout",
     {.requestSent = true, .connected = true, .receiveTimedOut = true},
     false},
    {"AnswerRefused", {.code = CURLE_WRITE_ERROR, .answerRefused = true}, false},
    {"TunnelRefusedUntilSignedIn", {.code = CURLE_PROXY, .tunnelSignIn = true}, false},
    {"MultiHandleFailed", {.multi = CURLM_INTERNAL_ERROR}, false},
};

void PrintTo(const Reach& reach, std::ostream* out) { *out << reach.name; }

class ProxyListEntry : public testing::TestWithParam<Reach> {};

TEST_P(ProxyListEntry, IsPassedOverOnlyWhenItNeverAnswered) {
  EXPECT_EQ(Unreachable(GetParam().failure), GetParam().unreachable);
}

INSTANTIATE_TEST_SUITE_P(Failures, ProxyListEntry, testing::ValuesIn(kReaches),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  TransferFailure failure;
  bool refused;
};

// Which failures are an answer refused as no HTTP response, the one kind a
// kept connection's reply is asked for again over.
const Refusal kRefusals[] = {
    {"WeirdReply", {.code = CURLE_WEIRD_SERVER_REPLY, .requestSent = true}, true},
    {"RefusedByTheClient", {.code = CURLE_WRITE_ERROR, .answerRefused = true}, true},
    {"HeaderLineTooLong",
     {.code = CURLE_OUT_OF_MEMORY, .requestSent = true, .insideHead = true},
     true},
    {"NothingReceived", {.code = CURLE_GOT_NOTHING, .requestSent = true}, false},
    {"EndedWithoutAHead", {.code = CURLE_OK, .headMissing = true}, false},
    {"TunnelRefusedUntilSignedIn",
     {.code = CURLE_PROXY, .answerRefused = true, .tunnelSignIn = true},
     false},
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class ReplyOnKeptConnection : public testing::TestWithParam<Refusal> {};

TEST_P(ReplyOnKeptConnection, IsAskedForAgainOnlyWhenRefusedAsNoResponse) {
  EXPECT_EQ(RefusedAsNoResponse(GetParam().failure), GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(Failures, ReplyOnKeptConnection, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Every code the layer can leave as the last error has a text for the user.
TEST(SystemMessages, CoverEveryCodeTheLayerSets) {
  std::vector<DWORD> codes = {ERROR_INVALID_HANDLE,
                              ERROR_INVALID_PARAMETER,
                              ERROR_INSUFFICIENT_BUFFER,
                              ERROR_CANCELLED,
                              ERROR_INTERNET_INCORRECT_HANDLE_TYPE,
                              ERROR_HTTP_HEADER_NOT_FOUND,
                              ERROR_HTTP_INVALID_HEADER,
                              ERROR_HTTP_INVALID_QUERY_REQUEST,
                              ERROR_INTERNET_FORCE_RETRY};
  for (int code = 0; code <= CURL_LAST; ++code)
    for (long check : {0L, 10L, 19L})
      codes.push_back(InternetErrorFor(
          {.code = static_cast<CURLcode>(code), .osError = ECONNRESET, .certificateCheck = check}));
  for (DWORD code : codes) {
    if (code == ERROR_SUCCESS) continue;
    EXPECT_FALSE(SysErrorMessage(code).empty()) << code;
  }
  EXPECT_TRUE(SysErrorMessage(ERROR_SUCCESS).empty());
}

TEST(SystemMessages, RefuseABufferTooSmallForTheText) {
  const String text = SysErrorMessage(ERROR_INTERNET_TIMEOUT) + u".";
  std::vector<WCHAR> buffer(text.size());
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INTERNET_TIMEOUT, 0,
                           buffer.data(), static_cast<DWORD>(buffer.size()), nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  buffer.resize(text.size() + 1);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INTERNET_TIMEOUT, 0,
                           buffer.data(), static_cast<DWORD>(buffer.size()), nullptr),
            text.size());
  EXPECT_EQ(String(buffer.data()), text);
}

}  // namespace
