// Real transfers against the test server, through the seven operations.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "CurlTesting.h"
#include "Fetch.h"
#include "Footprint.h"
#include "LocalServers.h"

namespace {

ServerProcess& Server() {
  static ServerProcess server(TestServerScript(), {});
  return server;
}

constexpr DWORD kNoHeader = 0xFFFFFFFF;

struct TransferCase {
  const char* name;
  std::string path;
  DWORD openError;
  DWORD status;
  DWORD contentLength;  // kNoHeader: the response has none
  std::uint64_t bodySize;
  DWORD readError;  // after bodySize bytes
  unsigned timeoutMs = 0;  // 0: the defaults
};

const TransferCase kTransfers[] = {
    {"EmptyBody", "/bytes/0", 0, 200, 0, 0, 0},
    {"OneByte", "/bytes/1", 0, 200, 1, 1, 0},
    {"OneRead", "/bytes/1024", 0, 200, 1024, 1024, 0},
    {"OneReadAndAByte", "/bytes/1025", 0, 200, 1025, 1025, 0},
    {"ManyBuffersFull", "/bytes/5000003", 0, 200, 5000003, 5000003, 0},
    // As much as libcurl receives at once: the body can end with a whole
    // piece handed over to the reader.
    {"OneBufferFull", "/bytes/524288", 0, 200, 524288, 524288, 0},
    {"Chunked", "/chunked/300001", 0, 200, kNoHeader, 300001, 0},
    {"ChunkedEmpty", "/chunked/0", 0, 200, kNoHeader, 0, 0},
    {"Redirected", "/redirect/3", 0, 200, 100, 100, 0},
    {"LongestRedirectChain", "/redirect/30", 0, 200, 100, 100, 0},
    {"TooManyRedirects", "/redirect/31", ERROR_HTTP_REDIRECT_FAILED, 0, 0, 0, 0},
    // The next hop follows a redirect's body read to its end, or one too
    // long for that, cut off.
    {"RedirectWithBody", "/moved/302/1000", 0, 200, 100, 100, 0},
    {"RedirectWithLongBody", "/moved/302/3000000", 0, 200, 100, 100, 0},
    {"UnauthorizedWithBody", "/status/401/123", 0, 401, 123, 123, 0},
    {"ServerErrorWithBody", "/status/500/77", 0, 500, 77, 77, 0},
    {"NotFound", "/no/such/route", 0, 404, 10, 10, 0},
    {"ResetMidBody", "/reset/5000", 0, 200, 6000, 5000, ERROR_INTERNET_CONNECTION_RESET},
    {"ShortBody", "/short/5000", 0, 200, 6000, 5000, ERROR_INTERNET_CONNECTION_ABORTED},
    {"BrokenChunkFraming", "/badchunk", 0, 200, kNoHeader, 10,
     ERROR_HTTP_INVALID_SERVER_RESPONSE},
    // A head that the server's close ends is the whole response.
    {"HeadEndedByTheClose", "/raw/unended-head-nul-at-end", 0, 401, kNoHeader, 0, 0},
    // A Location of an http URL that names no host is refused, one of
    // another scheme the client knows fails the redirect, and one of no
    // scheme it knows is no redirect: the 302 and its body are the answer.
    {"RedirectToNoHost", "/moved/302/5?to=http:///nohost", ERROR_INTERNET_INVALID_URL, 0, 0, 0,
     0},
    {"RedirectToNoHostWithoutScheme", "/moved/302/5?to=///nohost", ERROR_INTERNET_INVALID_URL, 0,
     0, 0, 0},
    {"RedirectToOneSlash", "/moved/302/5?to=http:/nohost", ERROR_INTERNET_INVALID_URL, 0, 0, 0,
     0},
    {"RedirectToGopher", "/moved/302/5?to=gopher://127.0.0.1/", ERROR_HTTP_REDIRECT_FAILED, 0, 0,
     0, 0},
    {"RedirectToMailto", "/moved/302/5?to=MAILTO:someone@example.com",
     ERROR_HTTP_REDIRECT_FAILED, 0, 0, 0, 0},
    {"RedirectToUnknownScheme", "/moved/302/7?to=test:non:http/url", 0, 302, 7, 7, 0},
    {"RedirectToHostAndPortWithoutScheme", "/moved/302/7?to=localhost:8080/bytes/5", 0, 302, 7, 7,
     0},
    {"StalledBeforeHeaders", "/stall-headers/30", ERROR_INTERNET_TIMEOUT, 0, 0, 0, 0, 1000},
    {"StalledMidBody", "/stall-body/3000/30", 0, 200, 4000, 3000, ERROR_INTERNET_TIMEOUT,
     1000},
    {"StalledAfterHeaders", "/stall-body/0/30", 0, 200, 1000, 0, ERROR_INTERNET_TIMEOUT,
     1000},
};

void PrintTo(const TransferCase& transfer, std::ostream* out) { *out << transfer.name; }

class Transfers : public testing::TestWithParam<TransferCase> {
 protected:
  void TearDown() override { SetTimeoutsForTesting(0); }
};

TEST_P(Transfers, GiveStatusHeadersAndBody) {
  const TransferCase& expected = GetParam();
  SetTimeoutsForTesting(expected.timeoutMs);
  const FetchOutcome outcome = Fetch(Server().Url() + expected.path);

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
  const FetchOutcome outcome = Fetch(Server().Url() + "/agent");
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
        ASSERT_TRUE(Fetch(Server().Url() + "/bytes/5").body == ServerPattern(5));
      }
      const FetchOutcome outcome = Fetch(Server().Url() + path);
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
  ASSERT_TRUE(Fetch(Server().Url() + "/overlong/100/20").body == ServerPattern(100));
  // The 20 bytes beyond the length arrive while the connection waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const FetchOutcome after = Fetch(Server().Url() + "/bytes/5");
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
    const String url = Wide(Server().Url() + "/bytes/5000003");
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

    const FetchOutcome next = Fetch(Server().Url() + "/bytes/1000");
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
  ASSERT_EQ(Fetch(Server().Url() + "/bytes/4000000", false).bodySize, 4000000u);
  const long before = MemoryKiB("VmHWM");
  constexpr std::uint64_t kSize = 256ull << 20;
  const FetchOutcome outcome = Fetch(Server().Url() + "/bytes/" + std::to_string(kSize), false);
  EXPECT_EQ(outcome.bodySize, kSize);
  EXPECT_EQ(outcome.readError, 0u);
  EXPECT_LT(MemoryKiB("VmHWM") - before, 4 * 1024) << "KiB more at the peak";
}

}  // namespace
