// What a transfer makes of a response from the lines and pieces libcurl
// hands over: canned replies, from a server and from a proxy answering the
// tunnel's CONNECT, each with what the caller is then given.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ResponseReading.h"

namespace {

// A line as libcurl hands it to the header callback, its line break kept;
// "proxy> " before one marks a line of the proxy's answer to CONNECT; kBody,
// the first piece of the body.
constexpr std::string_view kProxy = "proxy> ";
constexpr std::string_view kBody = "<body>";

struct Connection {
  bool kept = false;
  bool bytesWaiting = false;
};

struct Outcome {
  bool accepted;  // no line nor piece was refused
  bool readyBeforeEnd;  // the caller had the response before libcurl ended
  int status;
  bool headEnded;
  bool bodyWithheld;
  DWORD error;  // the code the transfer ends with
};

struct Reply {
  const char* name;
  std::vector<std::string> received;
  CURLcode curlResult;  // how libcurl ended the transfer
  Outcome outcome;
  bool http = true;
  ResponseRetries retries = {};
  Connection connection = {};
};

void PrintTo(const Reply& reply, std::ostream* out) { *out << reply.name; }

// Tells reading what arrived, recording server statuses as libcurl does:
// those of the server's status lines, never those of the proxy's.
bool Tell(ResponseReading& reading, const std::vector<std::string>& received) {
  long recorded = 0;
  for (std::string_view item : received) {
    if (item == kBody) {
      if (!reading.BodyArrives()) return false;
      continue;
    }
    const bool fromProxy = item.substr(0, kProxy.size()) == kProxy;
    if (fromProxy) item.remove_prefix(kProxy.size());
    const std::string line = std::string(item) + "\r\n";
    if (!fromProxy) {
      if (const std::optional<int> status = ResponseHead::StatusOfLine(item)) recorded = *status;
    }
    if (!reading.HeaderLine(line, recorded)) return false;
  }
  return true;
}

class ResponseReadingOf : public testing::TestWithParam<Reply> {};

TEST_P(ResponseReadingOf, GivesTheCallerWhatCame) {
  const Reply& reply = GetParam();
  ResponseReading reading(reply.http, reply.retries);
  reading.ConnectionReady(reply.connection.kept, reply.connection.bytesWaiting);
  EXPECT_EQ(Tell(reading, reply.received), reply.outcome.accepted);
  EXPECT_EQ(reading.Ready(), reply.outcome.readyBeforeEnd);

  // What libcurl knows of the transfer is that the request went out.
  TransferFailure failure{.code = reply.curlResult, .requestSent = true, .connected = true};
  reading.Ended(reply.curlResult != CURLE_OK);
  reading.Describe(failure);
  EXPECT_EQ(reading.Head().Status(), reply.outcome.status);
  EXPECT_EQ(reading.HeadEnded(), reply.outcome.headEnded);
  EXPECT_EQ(reading.BodyWithheld(), reply.outcome.bodyWithheld);
  EXPECT_EQ(InternetErrorFor(failure), reply.outcome.error);
}

constexpr ResponseRetries kSignsInToProxy{.afterProxyRefusal = true};
constexpr ResponseRetries kSignsInToServer{.afterServerRefusal = true};
constexpr Connection kKeptWithBytesWaiting{.kept = true, .bytesWaiting = true};
constexpr DWORD kInvalid = ERROR_HTTP_INVALID_SERVER_RESPONSE;

const Reply kReplies[] = {
    {"Plain",
     {"HTTP/1.1 200 OK", "Content-Length: 2", "", std::string(kBody)},
     CURLE_OK,
     {true, true, 200, true, false, ERROR_SUCCESS}},
    {"HeadOnlyIsReadyBeforeItsBody",
     {"HTTP/1.1 200 OK", "Content-Length: 2", ""},
     CURLE_PARTIAL_FILE,
     {true, true, 200, true, false, ERROR_INTERNET_CONNECTION_ABORTED}},
    {"InterimThenFinal",
     {"HTTP/1.1 100 Continue", "", "HTTP/1.1 204 No Content", ""},
     CURLE_OK,
     {true, true, 204, true, false, ERROR_SUCCESS}},
    {"InterimOnly",
     {"HTTP/1.1 100 Continue", ""},
     CURLE_OK,
     {true, false, 100, false, false, kInvalid}},
    {"FinalHeadCutShortByTheClose",
     {"HTTP/1.1 200 OK", "Content-Type: text/plain"},
     CURLE_OK,
     {true, false, 200, true, false, ERROR_SUCCESS}},
    {"HeadCutShortByAFailure",
     {"HTTP/1.1 200 OK", "Content-Type: text/plain"},
     CURLE_PARTIAL_FILE,
     {true, false, 200, false, false, ERROR_INTERNET_CONNECTION_ABORTED}},
    {"NothingAtAll", {}, CURLE_OK, {true, false, 0, false, false, kInvalid}},
    {"NoStatusLineIsA200sBody",
     {std::string(kBody)},
     CURLE_OK,
     {true, true, 200, true, false, ERROR_SUCCESS}},
    {"NoStatusLineOnAKeptConnectionWithBytesWaiting",
     {std::string(kBody)},
     CURLE_WRITE_ERROR,
     {false, false, 0, false, false, kInvalid},
     true,
     {},
     kKeptWithBytesWaiting},
    {"BodyAfterAnInterimResponse",
     {"HTTP/1.1 100 Continue", "", std::string(kBody)},
     CURLE_WRITE_ERROR,
     {false, false, 100, false, false, kInvalid}},
    {"RefusedHeaderLine",
     {"HTTP/1.1 200 OK", "Transfer-Encoding: gzip"},
     CURLE_WRITE_ERROR,
     {false, false, 200, false, false, kInvalid}},
    {"HeaderLineTooLongForLibcurl",
     {"HTTP/1.1 200 OK", "X-Small: 1"},
     CURLE_OUT_OF_MEMORY,
     {true, false, 200, false, false, kInvalid}},
    {"ThroughATunnel",
     {"proxy> HTTP/1.1 200 Connection established", "proxy> ", "HTTP/1.1 204 No Content", ""},
     CURLE_OK,
     {true, true, 204, true, false, ERROR_SUCCESS}},
    {"TunnelOpenedThenNothing",
     {"proxy> HTTP/1.1 200 Connection established", "proxy> "},
     CURLE_OK,
     {true, false, 200, false, false, kInvalid}},
    {"TunnelSignInAsked",
     {"proxy> HTTP/1.1 407 Proxy Authentication Required",
      "proxy> Proxy-Authenticate: Basic realm=\"office\"", "proxy> Content-Length: 5", "proxy> "},
     CURLE_PROXY,
     {true, false, 407, true, true, ERROR_SUCCESS}},
    {"TunnelSignInAskedThenBytesNoRequestAskedFor",
     {"proxy> HTTP/1.1 407 Proxy Authentication Required",
      "proxy> Proxy-Authenticate: Basic realm=\"office\"", "proxy> ", std::string(kBody)},
     CURLE_WRITE_ERROR,
     {false, false, 407, false, false, kInvalid},
     true,
     {},
     kKeptWithBytesWaiting},
    {"TunnelRefusedWithARedirect",
     {"proxy> HTTP/1.1 302 Found", "proxy> Location: http://elsewhere/", "proxy> "},
     CURLE_PROXY,
     {true, false, 302, false, false, kInvalid}},
    {"ProxyRefusalLibcurlAnswers",
     {"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Basic", ""},
     CURLE_OK,
     {true, false, 407, true, false, ERROR_SUCCESS},
     true,
     kSignsInToProxy},
    {"ProxyRefusalThenTheAnswer",
     {"HTTP/1.1 407 Proxy Authentication Required", "", "HTTP/1.1 200 OK", ""},
     CURLE_OK,
     {true, true, 200, true, false, ERROR_SUCCESS},
     true,
     kSignsInToProxy},
    {"ProxyRefusalNoOneAnswers",
     {"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Basic", ""},
     CURLE_OK,
     {true, true, 407, true, false, ERROR_SUCCESS}},
    {"ServerRefusalLibcurlAnswers",
     {"HTTP/1.1 401 Unauthorized", ""},
     CURLE_OK,
     {true, false, 401, true, false, ERROR_SUCCESS},
     true,
     kSignsInToServer},
    {"FtpBody", {std::string(kBody)}, CURLE_OK, {true, true, 0, true, false, ERROR_SUCCESS}, false},
    {"FtpOutOfMemory",
     {},
     CURLE_OUT_OF_MEMORY,
     {true, false, 0, true, false, ERROR_NOT_ENOUGH_MEMORY},
     false},
};

INSTANTIATE_TEST_SUITE_P(Replies, ResponseReadingOf, testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply with no status line on a kept connection is the one asked for
// again on a new connection; the same on a new connection is a 200's body.
TEST(ResponseReadingOnKeptConnection, TellsARefusalWithoutStatusLine) {
  for (const bool kept : {false, true}) {
    ResponseReading reading(true, {});
    reading.ConnectionReady(kept, true);
    EXPECT_EQ(reading.BodyArrives(), !kept);
    EXPECT_EQ(reading.NoStatusLineOnKeptConnection(), kept);
  }
  ResponseReading answered(true, {});
  answered.ConnectionReady(true, false);
  EXPECT_TRUE(Tell(answered, {"HTTP/1.1 200 OK", ""}));
  EXPECT_FALSE(answered.NoStatusLineOnKeptConnection());
}

}  // namespace
