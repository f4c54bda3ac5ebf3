// FTP URLs: a body without HTTP headers, on a handle HTTP queries refuse.
#include <gtest/gtest.h>

#include "Fetch.h"
#include "HandleRegistry.h"
#include "LocalServers.h"

namespace {

ServerProcess& FtpServer() {
  static ServerProcess server(TAVREL_INTERNET_TESTS_DIR "/testftp.py", {});
  return server;
}

struct FtpCase {
  const char* name;
  std::string path;
  DWORD openError;
  std::uint64_t bodySize;
};

const FtpCase kCases[] = {
    {"Empty", "/bytes/0", 0, 0},
    {"SeveralBuffersFull", "/bytes/300001", 0, 300001},
    {"MissingFile", "/nothing-here", ERROR_INTERNET_EXTENDED_ERROR, 0},
    {"MissingDirectory", "/nowhere/1", ERROR_INTERNET_EXTENDED_ERROR, 0},
};

void PrintTo(const FtpCase& tested, std::ostream* out) { *out << tested.name; }

class Ftp : public testing::TestWithParam<FtpCase> {};

TEST_P(Ftp, GivesTheFileWithoutHttpAnswers) {
  const FtpCase& tested = GetParam();
  const FetchOutcome outcome = Fetch(FtpServer().Url("ftp") + tested.path);
  EXPECT_EQ(outcome.openError, tested.openError);
  EXPECT_EQ(outcome.status, 0u) << "an FTP handle has no HTTP status";
  EXPECT_FALSE(outcome.contentLength);
  EXPECT_EQ(outcome.readError, 0u);
  EXPECT_TRUE(outcome.body == ServerPattern(tested.bodySize));
  EXPECT_EQ(LiveHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, Ftp, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FtpHandle, RefusesHttpQueriesAndLeavesTheBufferAlone) {
  HINTERNET session = InternetOpenW(u"M7", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  const String url = Utf8ToString(FtpServer().Url("ftp") + "/bytes/10");
  HINTERNET request = InternetOpenUrlW(session, PWideChar(url), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  DWORD value = 77;
  DWORD length = sizeof value;
  EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, &value,
                              &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(value, 77u);
  LPVOID data = nullptr;
  EXPECT_EQ(InternetErrorDlg(nullptr, request, ERROR_INTERNET_INCORRECT_PASSWORD, 7, &data),
            ERROR_SUCCESS);
  EXPECT_TRUE(InternetCloseHandle(request));
  EXPECT_TRUE(InternetCloseHandle(session));
}

}  // namespace
