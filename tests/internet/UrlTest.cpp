// Which URLs are refused before anything is sent, and how.
#include <gtest/gtest.h>

#include "Fetch.h"
#include "HandleRegistry.h"
#include "LocalServers.h"

namespace {

struct RefusedUrl {
  const char* name;
  std::string url;  // after the server's http://127.0.0.1:PORT
  DWORD expected;
  bool prefixServer = true;
};

const RefusedUrl kRefused[] = {
    {"Empty", "", ERROR_INVALID_PARAMETER, false},
    {"LineBreaks", "/bytes/1\r\nX-Injected: yes", ERROR_INTERNET_INVALID_URL},
    {"LineFeed", "/bytes/1\nX-Injected: yes", ERROR_INTERNET_INVALID_URL},
    {"Tab", "/bytes/\t1", ERROR_INTERNET_INVALID_URL},
    {"Escape", "/bytes/1\x1b", ERROR_INTERNET_INVALID_URL},
    {"Delete", "/bytes/1\x7f", ERROR_INTERNET_INVALID_URL},
    {"BlanksAround", "  http://127.0.0.1/bytes/1  ", ERROR_INTERNET_UNRECOGNIZED_SCHEME, false},
    {"NoHost", "http:///bytes/1", ERROR_INTERNET_INVALID_URL, false},
    {"NothingAfterScheme", "http://", ERROR_INTERNET_INVALID_URL, false},
    {"OneSlash", "http:/bytes/1", ERROR_INTERNET_INVALID_URL, false},
    {"NoHostBeforePort", "http://:80/bytes/1", ERROR_INTERNET_INVALID_URL, false},
    {"SecondPortZero", ":0/bytes/1", ERROR_INTERNET_INVALID_URL},
    {"UnknownScheme", "tavrel://127.0.0.1/bytes/1", ERROR_INTERNET_UNRECOGNIZED_SCHEME, false},
    {"FileScheme", "file:///etc/hostname", ERROR_INTERNET_UNRECOGNIZED_SCHEME, false},
    {"NoScheme", "127.0.0.1/bytes/1", ERROR_INTERNET_UNRECOGNIZED_SCHEME, false},
};

void PrintTo(const RefusedUrl& refused, std::ostream* out) { *out << refused.name; }

class RefusedUrls : public testing::TestWithParam<RefusedUrl> {};

TEST_P(RefusedUrls, FailTheOpenAndSendNothing) {
  const RefusedUrl& refused = GetParam();
  const std::string url = (refused.prefixServer ? Server().Origin() : "") + refused.url;
  const std::string logBefore = ReadFile(Server().RequestLog());
  EXPECT_EQ(Fetch(url).openError, refused.expected);
  EXPECT_EQ(ReadFile(Server().RequestLog()), logBefore);
  EXPECT_EQ(LiveHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Urls, RefusedUrls, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Urls, SchemeIsCaseInsensitive) {
  const std::string url = "HtTp://127.0.0.1:" + std::to_string(Server().Port());
  const FetchOutcome outcome = Fetch(url + "/bytes/5");
  EXPECT_EQ(outcome.status, 200u);
  EXPECT_EQ(outcome.body, ServerPattern(5));
}

TEST(Urls, TextBeyondAsciiGoesOutEscaped) {
  const FetchOutcome outcome = Fetch(Server().Origin() + "/bytes/5?name=\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(outcome.status, 200u);
  EXPECT_NE(ReadFile(Server().RequestLog()).find("GET /bytes/5?name=%C3%A9t%C3%A9 HTTP/1.1"),
            std::string::npos);
}

TEST(Urls, NeedALiveSession) {
  HINTERNET session = InternetOpenW(u"M7", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  const String url = Utf8ToString(Server().Origin() + "/bytes/1");
  HINTERNET request = InternetOpenUrlW(session, PWideChar(url), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);

  EXPECT_EQ(InternetOpenUrlW(request, PWideChar(url), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_TRUE(InternetCloseHandle(session));
  for (HINTERNET gone : {session, static_cast<HINTERNET>(nullptr)}) {
    EXPECT_EQ(InternetOpenUrlW(gone, PWideChar(url), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_TRUE(InternetCloseHandle(request));
}

}  // namespace
