// Handles and the queries on them: each handle closes exactly once, and the
// queries answer as the Windows client does.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>

#include "Fetch.h"
#include "HandleRegistry.h"
#include "LocalServers.h"
#include "ProxySignIn.h"

namespace {

constexpr DWORD kStatus = HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE;
constexpr DWORD kContentLength = HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH;

class Handles : public testing::Test {
 protected:
  void SetUp() override {
    session_ = InternetOpenW(u"M7", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    if (request_) {
      EXPECT_TRUE(InternetCloseHandle(request_));
    }
    if (session_) {
      EXPECT_TRUE(InternetCloseHandle(session_));
    }
    EXPECT_EQ(LiveHandleCount(), 0u);
  }

  HINTERNET Open(const std::string& path) {
    const String url = Utf8ToString(Server().Origin() + path);
    request_ = InternetOpenUrlW(session_, PWideChar(url), nullptr, 0, 0, 0);
    return request_;
  }

  std::uint64_t ReadAll(HINTERNET request) {
    std::array<char, 1024> buffer;
    std::uint64_t total = 0;
    DWORD read = 0;
    do {
      if (!InternetReadFile(request, buffer.data(), buffer.size(), &read)) return 0;
      total += read;
    } while (read != 0);
    return total;
  }

  HINTERNET session_ = nullptr;
  HINTERNET request_ = nullptr;
};

TEST_F(Handles, CloseOnlyOnce) {
  ASSERT_NE(Open("/bytes/10"), nullptr);
  EXPECT_EQ(LiveHandleCount(), 2u);
  for (HINTERNET* handle : {&request_, &session_}) {
    EXPECT_TRUE(InternetCloseHandle(*handle));
    EXPECT_FALSE(InternetCloseHandle(*handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    *handle = nullptr;
  }
  EXPECT_FALSE(InternetCloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Handles, RequestOutlivesItsSession) {
  ASSERT_NE(Open("/bytes/300000"), nullptr);
  EXPECT_TRUE(InternetCloseHandle(session_));
  session_ = nullptr;
  EXPECT_EQ(ReadAll(request_), 300000u);
}

TEST_F(Handles, ClosedMidBody) {
  ASSERT_NE(Open("/bytes/50000000"), nullptr);
  std::array<char, 1024> buffer;
  DWORD read = 0;
  ASSERT_TRUE(InternetReadFile(request_, buffer.data(), buffer.size(), &read));
  EXPECT_TRUE(InternetCloseHandle(request_));
  EXPECT_FALSE(InternetReadFile(request_, buffer.data(), buffer.size(), &read));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(read, 0u);
  request_ = nullptr;
}

TEST_F(Handles, EndOfBodyStaysTheEnd) {
  ASSERT_NE(Open("/bytes/3"), nullptr);
  EXPECT_EQ(ReadAll(request_), 3u);
  std::array<char, 16> buffer;
  DWORD read = 99;
  EXPECT_TRUE(InternetReadFile(request_, buffer.data(), buffer.size(), &read));
  EXPECT_EQ(read, 0u);
}

TEST_F(Handles, QueriesWriteANumberAndAdvanceTheIndex) {
  ASSERT_NE(Open("/bytes/1234"), nullptr);
  DWORD value = 0;
  DWORD length = sizeof value;
  DWORD index = 5;
  EXPECT_TRUE(HttpQueryInfoW(request_, kStatus, &value, &length, &index));
  EXPECT_EQ(value, 200u);
  EXPECT_EQ(index, 5u) << "the status is not a header and has no index";

  index = 0;
  EXPECT_TRUE(HttpQueryInfoW(request_, kContentLength, &value, &length, &index));
  EXPECT_EQ(value, 1234u);
  EXPECT_EQ(length, sizeof value);
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(HttpQueryInfoW(request_, kContentLength, &value, &length, &index));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(HttpQueryInfoW(request_, kContentLength, &value, &length, nullptr));
}

TEST_F(Handles, QueryRefusesASmallBufferAndSaysTheSize) {
  ASSERT_NE(Open("/bytes/1234"), nullptr);
  DWORD value = 77;
  DWORD length = 2;
  EXPECT_FALSE(HttpQueryInfoW(request_, kStatus, &value, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, sizeof(DWORD));
  EXPECT_EQ(value, 77u);
}

// A string query, as Windows' client answers one: sizes in bytes, a buffer
// too small for the text and its NUL left as it was and the size it needs
// said, the index moved on only past an occurrence answered.
struct TextQuery {
  const char* name;
  const char* path = "/chunked/10";
  DWORD infoLevel = HTTP_QUERY_TRANSFER_ENCODING;
  bool buffer = true;  // false: a null buffer is passed
  DWORD bufferLength = 64;
  std::optional<DWORD> index = 0;  // nullopt: no index is passed
  DWORD error = ERROR_SUCCESS;
  std::optional<DWORD> lengthAfter = std::nullopt;  // unset: not looked at
  std::u16string text = u"";  // what the buffer holds after a query that succeeds
  DWORD indexAfter = 0;
};

void PrintTo(const TextQuery& query, std::ostream* out) { *out << query.name; }

const TextQuery kTextQueries[] = {
    {.name = "Answered", .lengthAfter = 14, .text = u"chunked", .indexAfter = 1},
    {.name = "AnsweredWithoutAnIndex", .index = std::nullopt, .lengthAfter = 14,
     .text = u"chunked"},
    {.name = "RoomForTheTextAndItsNul", .bufferLength = 16, .lengthAfter = 14,
     .text = u"chunked", .indexAfter = 1},
    {.name = "NoRoomForTheNul", .bufferLength = 14, .error = ERROR_INSUFFICIENT_BUFFER,
     .lengthAfter = 16},
    {.name = "NoBuffer", .buffer = false, .bufferLength = 0, .error = ERROR_INSUFFICIENT_BUFFER,
     .lengthAfter = 16},
    {.name = "NoSecondOccurrence", .index = 1, .error = ERROR_HTTP_HEADER_NOT_FOUND,
     .indexAfter = 1},
    {.name = "AbsentHeader", .path = "/bytes/10", .error = ERROR_HTTP_HEADER_NOT_FOUND},
    {.name = "NotANumber", .infoLevel = HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_TRANSFER_ENCODING,
     .error = ERROR_HTTP_INVALID_QUERY_REQUEST},
};

class TextQueries : public Handles, public testing::WithParamInterface<TextQuery> {};

TEST_P(TextQueries, AnswerAsTheWindowsClient) {
  const TextQuery& query = GetParam();
  ASSERT_NE(Open(query.path), nullptr);
  std::array<char16_t, 32> buffer;
  buffer.fill(u'#');
  DWORD length = query.bufferLength;
  DWORD index = query.index.value_or(0);
  const BOOL answered = HttpQueryInfoW(request_, query.infoLevel,
                                       query.buffer ? buffer.data() : nullptr, &length,
                                       query.index ? &index : nullptr);
  EXPECT_EQ(answered, query.error == ERROR_SUCCESS);
  if (!answered) {
    EXPECT_EQ(GetLastError(), query.error);
  }
  if (query.lengthAfter) {
    EXPECT_EQ(length, *query.lengthAfter);
  }
  EXPECT_EQ(index, query.indexAfter);
  const std::u16string written(buffer.data(), query.text.size() + 1);
  if (answered) {
    EXPECT_EQ(written, query.text + u'\0');
  } else {
    EXPECT_EQ(std::u16string(buffer.data(), buffer.size()), std::u16string(buffer.size(), u'#'))
        << "a query that fails writes nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(TransferEncoding, TextQueries, testing::ValuesIn(kTextQueries),
                         [](const auto& info) { return info.param.name; });

TEST_F(Handles, QueriesNeedARequest) {
  DWORD value = 77;
  DWORD length = sizeof value;
  EXPECT_FALSE(HttpQueryInfoW(session_, kStatus, &value, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_FALSE(HttpQueryInfoW(nullptr, kStatus, &value, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(value, 77u);
}

TEST_F(Handles, DialogHasNothingToAskWithoutAProxyRequest) {
  ASSERT_NE(Open("/status/401/5"), nullptr);
  bool asked = false;
  SetCredentialsPromptForTesting([&](HWND, const ProxyChallenge&) {
    asked = true;
    return std::optional<ProxyCredentials>();
  });
  LPVOID data = nullptr;
  EXPECT_EQ(InternetErrorDlg(nullptr, request_, ERROR_INTERNET_INCORRECT_PASSWORD, 7, &data),
            ERROR_SUCCESS);
  EXPECT_EQ(InternetErrorDlg(nullptr, session_, ERROR_INTERNET_INCORRECT_PASSWORD, 7, &data),
            ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_FALSE(asked);
  SetCredentialsPromptForTesting(nullptr);
}

TEST(Sessions, RefuseAnAgentNameThatWouldEndTheHeaderLine) {
  for (const char16_t* agent : {u"M7\r\nX-Injected: yes", u"M7\n", u"\rM7"}) {
    EXPECT_EQ(InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(InternetAttemptConnect(0), ERROR_SUCCESS);
  EXPECT_EQ(LiveHandleCount(), 0u);
}

}  // namespace
