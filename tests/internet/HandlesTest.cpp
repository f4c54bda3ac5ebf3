// Handles and the queries on them: each handle closes exactly once, and the
// queries answer as the Windows client does.
#include <gtest/gtest.h>

#include <array>

#include "CurlTesting.h"
#include "Fetch.h"
#include "LocalServers.h"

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
