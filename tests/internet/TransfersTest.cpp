// Real transfers against the test server, through the seven operations.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "Fetch.h"
#include "Footprint.h"
#include "HandleRegistry.h"
#include "LocalServers.h"
#include "TransferSettings.h"

namespace {

constexpr DWORD kNoHeader = 0xFFFFFFFF;

struct TransferCase {
  const char* name;
  std::string path;
  DWORD openError = 0;
  DWORD status = 0;
  DWORD contentLength = 0;  // kNoHeader: the response has none
  std::uint64_t bodySize = 0;
  DWORD readError = 0;  // after bodySize bytes
  unsigned timeoutMs = 0;  // 0: the defaults
};

const TransferCase kTransfers[] = {
    {.name = "EmptyBody", .path = "/bytes/0", .status = 200, .contentLength = 0, .bodySize = 0},
    {.name = "OneByte", .path = "/bytes/1", .status = 200, .contentLength = 1, .bodySize = 1},
    {.name = "OneRead", .path = "/bytes/1024", .status = 200, .contentLength = 1024,
     .bodySize = 1024},
    {.name = "OneReadAndAByte", .path = "/bytes/1025", .status = 200, .contentLength = 1025,
     .bodySize = 1025},
    {.name = "ManyBuffersFull", .path = "/bytes/5000003", .status = 200, .contentLength = 5000003,
     .bodySize = 5000003},
    // As much as libcurl receives at once: the body can end with a whole
    // piece handed over to the reader.
    {.name = "OneBufferFull", .path = "/bytes/" + std::to_string(kReceiveBufferSize), .status = 200,
     .contentLength = kReceiveBufferSize, .bodySize = kReceiveBufferSize},
    {.name = "Chunked", .path = "/chunked/300001", .status = 200, .contentLength = kNoHeader,
     .bodySize = 300001},
    // The chunks frame the body; the length beside them is reported as sent.
    {.name = "ChunkedWithALengthBeside", .path = "/chunked-length/300001/1000", .status = 200,
     .contentLength = 300001, .bodySize = 1000},
    {.name = "ChunkedEmpty", .path = "/chunked/0", .status = 200, .contentLength = kNoHeader,
     .bodySize = 0},
    {.name = "Redirected", .path = "/redirect/3", .status = 200, .contentLength = 100,
     .bodySize = 100},
    {.name = "LongestRedirectChain", .path = "/redirect/30", .status = 200, .contentLength = 100,
     .bodySize = 100},
    {.name = "TooManyRedirects", .path = "/redirect/31", .openError = ERROR_HTTP_REDIRECT_FAILED,
     .status = 0, .contentLength = 0, .bodySize = 0},
    // The next hop follows a redirect's body read to its end, or one too
    // long for that, cut off.
    {.name = "RedirectWithBody", .path = "/moved/302/1000", .status = 200, .contentLength = 100,
     .bodySize = 100},
    {.name = "RedirectWithLongBody", .path = "/moved/302/3000000", .status = 200,
     .contentLength = 100, .bodySize = 100},
    {.name = "UnauthorizedWithBody", .path = "/status/401/123", .status = 401, .contentLength = 123,
     .bodySize = 123},
    {.name = "ServerErrorWithBody", .path = "/status/500/77", .status = 500, .contentLength = 77,
     .bodySize = 77},
    {.name = "NotFound", .path = "/no/such/route", .status = 404, .contentLength = 10,
     .bodySize = 10},
    {.name = "ResetMidBody", .path = "/reset/5000", .status = 200, .contentLength = 6000,
     .bodySize = 5000, .readError = ERROR_INTERNET_CONNECTION_RESET},
    {.name = "ShortBody", .path = "/short/5000", .status = 200, .contentLength = 6000,
     .bodySize = 5000, .readError = ERROR_INTERNET_CONNECTION_ABORTED},
    {.name = "BrokenChunkFraming", .path = "/badchunk", .status = 200, .contentLength = kNoHeader,
     .bodySize = 10, .readError = ERROR_HTTP_INVALID_SERVER_RESPONSE},
    // A head that the server's close ends is the whole response.
    {.name = "HeadEndedByTheClose", .path = "/raw/unended-head-nul-at-end", .status = 401,
     .contentLength = kNoHeader, .bodySize = 0},
    // A Location of an http URL that names no host is refused, one of
    // another scheme the client knows fails the redirect, and one of no
    // scheme it knows is no redirect: the 302 and its body are the answer.
    {.name = "RedirectToNoHost", .path = "/moved/302/5?to=http:///nohost",
     .openError = ERROR_INTERNET_INVALID_URL, .status = 0, .contentLength = 0, .bodySize = 0},
    {.name = "RedirectToNoHostWithoutScheme", .path = "/moved/302/5?to=///nohost",
     .openError = ERROR_INTERNET_INVALID_URL, .status = 0, .contentLength = 0, .bodySize = 0},
    {.name = "RedirectToOneSlash", .path = "/moved/302/5?to=http:/nohost",
     .openError = ERROR_INTERNET_INVALID_URL, .status = 0, .contentLength = 0, .bodySize = 0},
    {.name = "RedirectToGopher", .path = "/moved/302/5?to=gopher://127.0.0.1/",
     .openError = ERROR_HTTP_REDIRECT_FAILED, .status = 0, .contentLength = 0, .bodySize = 0},
    {.name = "RedirectToMailto", .path = "/moved/302/5?to=MAILTO:someone@example.com",
     .openError = ERROR_HTTP_REDIRECT_FAILED, .status = 0, .contentLength = 0, .bodySize = 0},
    {.name = "RedirectToUnknownScheme", .path = "/moved/302/7?to=test:non:http/url", .status = 302,
     .contentLength = 7, .bodySize = 7},
    {.name = "RedirectToHostAndPortWithoutScheme", .path = "/moved/302/7?to=localhost:8080/bytes/5",
     .status = 302, .contentLength = 7, .bodySize = 7},
    {.name = "StalledBeforeHeaders", .path = "/stall-headers/30",
     .openError = ERROR_INTERNET_TIMEOUT, .status = 0, .contentLength = 0, .bodySize = 0,
     .timeoutMs = 1000},
    {.name = "StalledMidBody", .path = "/stall-body/3000/30", .status = 200, .contentLength = 4000,
     .bodySize = 3000, .readError = ERROR_INTERNET_TIMEOUT, .timeoutMs = 1000},
    {.name = "StalledAfterHeaders", .path = "/stall-body/0/30", .status = 200,
     .contentLength = 1000, .bodySize = 0, .readError = ERROR_INTERNET_TIMEOUT, .timeoutMs = 1000},
};

void PrintTo(const TransferCase& transfer, std::ostream* out) { *out << transfer.name; }

class Transfers : public testing::TestWithParam<TransferCase> {
 protected:
  void TearDown() override { SetTimeoutsForTesting(0); }
};

TEST_P(Transfers, GiveStatusHeadersAndBody) {
  const TransferCase& expected = GetParam();
  SetTimeoutsForTesting(expected.timeoutMs);
  const FetchOutcome outcome = Fetch(Server().Origin() + expected.path);

  EXPECT_EQ(outcome.openError, expected.openError);
  EXPECT_EQ(outcome.status, expected.status);
  if (expected.openError == 0) {
    EXPECT_EQ(outcome.contentLength.value_or(kNoHeader), expected.contentLength);
  }
  EXPECT_EQ(outcome.bodySize, expected.bodySize);
  if (expected.status == 200 && outcome.bodySize == expected.bodySize) {
    EXPECT_TRUE(outcome.body == ServerPattern(expected.bodySize)) << "the bytes differ";
  }
  EXPECT_EQ(outcome.readError, expected.readError);
  EXPECT_EQ(LiveHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Server, Transfers, testing::ValuesIn(kTransfers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Transfer, SendsTheAgentNameAsUserAgent) {
  const FetchOutcome outcome = Fetch(Server().Origin() + "/agent");
  EXPECT_EQ(outcome.status, 200u);
  EXPECT_EQ(outcome.body, "M7");
}

TEST(Transfer, RefusedConnectionFailsTheOpen) {
  const FetchOutcome outcome =
      Fetch("http://127.0.0.1:" + std::to_string(ClosedPort().Number()) + "/bytes/1");
  EXPECT_EQ(outcome.openError, ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(LiveHandleCount(), 0u);
}

// A reply that begins with no status line is the body of a 200, all of it,
// on a new connection or on one kept from an earlier response.
TEST(Transfer, ReplyWithoutStatusLineIsTheBodyOfA200) {
  const std::string kSent[] = {
      std::string("\x00\x01 this is not an HTTP answer \xff\xfe\r\n\r\n", 36),
      "There is no status line here,\r\n\r\nnor any head: all of it is body.\n"};
  for (const bool kept : {false, true}) {
    for (const auto& [path, sent] : {std::pair("/garbage", kSent[0]),
                                     std::pair("/raw/no-status-line", kSent[1])}) {
      SCOPED_TRACE(std::string(path) + (kept ? " on a kept connection" : ""));
      if (kept) {
        ASSERT_TRUE(Fetch(Server().Origin() + "/bytes/5").body == ServerPattern(5));
      }
      const FetchOutcome outcome = Fetch(Server().Origin() + path);
      EXPECT_EQ(outcome.openError, 0u);
      EXPECT_EQ(outcome.status, 200u);
      EXPECT_FALSE(outcome.contentLength.has_value());
      EXPECT_TRUE(outcome.body == sent) << "the bytes differ";
    }
  }
}

// Bytes an earlier response left on a kept connection are never read as the
// next response: its request goes out again on a new connection (libcurl 7),
// or went out on one from the start (libcurl 8.10 and later keep no
// connection with bytes waiting).
TEST(Transfer, BytesLeftOnAKeptConnectionAnswerNothing) {
  ASSERT_TRUE(Fetch(Server().Origin() + "/overlong/100/20").body == ServerPattern(100));
  // The 20 bytes beyond the length arrive while the connection waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const FetchOutcome after = Fetch(Server().Origin() + "/bytes/5");
  EXPECT_EQ(after.openError, 0u);
  EXPECT_EQ(after.status, 200u);
  EXPECT_TRUE(after.body == ServerPattern(5)) << "the bytes differ";
}

// Connections are kept for later requests, but not one whose body was left
// part-read: the next fetch from the server never gets the rest of it.
TEST(Transfer, RequestClosedPartWayLeavesNothingForTheNext) {
  for (const DWORD readFirst : {0u, 1024u, 600000u}) {
    SCOPED_TRACE(readFirst);
    HINTERNET session = InternetOpenW(u"M7", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    const String url = Utf8ToString(Server().Origin() + "/bytes/5000003");
    HINTERNET request = InternetOpenUrlW(session, PWideChar(url), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr);
    std::string buffer(readFirst, '\0');
    DWORD total = 0;
    DWORD read = 1;
    while (total < readFirst && read != 0) {
      ASSERT_TRUE(InternetReadFile(request, buffer.data() + total, readFirst - total, &read));
      total += read;
    }
    InternetCloseHandle(request);
    InternetCloseHandle(session);

    const FetchOutcome next = Fetch(Server().Origin() + "/bytes/1000");
    EXPECT_EQ(next.openError, 0u);
    EXPECT_EQ(next.status, 200u);
    EXPECT_TRUE(next.body == ServerPattern(1000)) << "the bytes differ";
  }
}

// The body passes through a fixed buffer: reading a large one must not raise
// the process's peak memory by more than a little.
TEST(Transfer, LargeBodyKeepsMemoryFlat) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer holds freed blocks back, so the peak grows anyway";
#endif
  ASSERT_EQ(Fetch(Server().Origin() + "/bytes/4000000", false).bodySize, 4000000u);
  const long before = MemoryKiB("VmHWM");
  constexpr std::uint64_t kSize = 256ull << 20;
  const FetchOutcome outcome = Fetch(Server().Origin() + "/bytes/" + std::to_string(kSize), false);
  EXPECT_EQ(outcome.bodySize, kSize);
  EXPECT_EQ(outcome.readError, 0u);
  EXPECT_LT(MemoryKiB("VmHWM") - before, 4 * 1024) << "KiB more at the peak";
}

}  // namespace
