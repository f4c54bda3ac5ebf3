// The window fetching from the test server a thousand times in a row.
#include <gtest/gtest.h>

#include "Endurance.h"
#include "LocalServers.h"

namespace {

TEST(Endurance, ThousandStartsLeaveNothingBehind) {
  const TestServer server;
  ExpectThousandStartsLeaveNothingBehind(
      server.Origin() + "/bytes/1000",
      {"InternetOpen", "InternetOpenURL", "HttpQueryInfo: Status",
       "HttpQueryInfo: ContentLength", "InternetReadFile", "Loaded: 1000",
       "InternetCloseHandle(URL)", "InternetCloseHandle(Session)"});
}

}  // namespace
