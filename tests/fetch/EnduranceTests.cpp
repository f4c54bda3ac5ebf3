// The window fetching from the test server a thousand times in a row.
#include <gtest/gtest.h>

#include "Endurance.h"
#include "LocalServers.h"
#include "Trace.h"

namespace {

TEST(Endurance, ThousandStartsLeaveNothingBehind) {
  const TestServer server;
  ExpectThousandStartsLeaveNothingBehind(server.Origin() + "/bytes/1000", LoadedTrace(1000));
}

}  // namespace
