// Proxy scripts fetched within their bounds: from a web server or a file,
// refused over 1 MiB, and no script at all where the server has none. A
// silent server is in tests/desktop, where its 30 seconds are spent once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>

#include "LocalServers.h"
#include "PacFetch.h"

namespace {

using Fetched = std::variant<std::string, LookupFailure>;

std::string FileUrl(const TempDir& folder, const std::string& name, std::size_t bytes) {
  std::ofstream(folder.File(name), std::ios::binary) << std::string(bytes, 'x');
  return "file://" + folder.File(name);
}

TEST(PacFetch, TakesAScriptFromAServer) {
  const TestServer server;
  const Fetched fetched = FetchPacScript(server.Origin() + "/pac?return=DIRECT");
  ASSERT_TRUE(std::holds_alternative<std::string>(fetched));
  EXPECT_NE(std::get<std::string>(fetched).find("FindProxyForURL"), std::string::npos);
  // Never through a proxy, whatever the environment says.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(PacFetch, FollowsRedirects) {
  const TestServer server;
  const Fetched fetched = FetchPacScript(server.Origin() + "/redirect/2");
  ASSERT_TRUE(std::holds_alternative<std::string>(fetched));
  EXPECT_EQ(std::get<std::string>(fetched).size(), 100u);
}

struct BoundCase {
  const char* name;
  std::string path;  // on the test server
  Fetched expected;
};

class PacFetchFromServer : public testing::TestWithParam<BoundCase> {};

TEST_P(PacFetchFromServer, KeepsItsBounds) {
  const TestServer server;
  const Fetched fetched = FetchPacScript(server.Origin() + GetParam().path);
  if (std::holds_alternative<std::string>(GetParam().expected))
    ASSERT_TRUE(std::holds_alternative<std::string>(fetched));
  else
    EXPECT_EQ(fetched, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, PacFetchFromServer,
    testing::Values(
        BoundCase{"AMebibyteIsTaken", "/bytes/1048576", std::string()},
        BoundCase{"LargerIsRefused", "/bytes/1048577", LookupFailure::ScriptTooLarge},
        BoundCase{"LargerWithoutLengthIsRefused", "/chunked/1048577",
                  LookupFailure::ScriptTooLarge},
        BoundCase{"NotFoundIsNoScript", "/status/404/10", LookupFailure::ScriptUnreachable},
        BoundCase{"ServerErrorIsNoScript", "/status/500/10", LookupFailure::ScriptUnreachable},
        BoundCase{"CutShortIsNoScript", "/short/100", LookupFailure::ScriptUnreachable}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST(PacFetch, ARefusedConnectionIsNoScript) {
  const ClosedPort port;
  EXPECT_EQ(FetchPacScript("http://127.0.0.1:" + std::to_string(port.Number()) + "/proxy.pac"),
            Fetched(LookupFailure::ScriptUnreachable));
}

TEST(PacFetch, TakesAScriptFromAFileUpToAMebibyte) {
  const TempDir folder;
  EXPECT_EQ(FetchPacScript(FileUrl(folder, "whole.pac", 1024 * 1024)),
            Fetched(std::string(1024 * 1024, 'x')));
  EXPECT_EQ(FetchPacScript(FileUrl(folder, "large.pac", 1024 * 1024 + 1)),
            Fetched(LookupFailure::ScriptTooLarge));
  EXPECT_EQ(FetchPacScript("file://" + folder.File("missing.pac")),
            Fetched(LookupFailure::ScriptUnreachable));
}

// The script comes as UTF-8 in whichever encoding it was saved.
TEST(PacFetch, GivesTheTextAsUtf8) {
  const TempDir folder;
  std::ofstream(folder.File("utf16.pac"), std::ios::binary)
      << std::string("\xFF\xFE" "f\0\xFC\0r\0", 8);
  std::ofstream(folder.File("ansi.pac"), std::ios::binary) << "f\xFCr";
  EXPECT_EQ(FetchPacScript("file://" + folder.File("utf16.pac")), Fetched("f\xC3\xBCr"));
  EXPECT_EQ(FetchPacScript("file://" + folder.File("ansi.pac")), Fetched("f\xC3\xBCr"));
}

TEST(PacFetch, OtherSchemesAreNoScript) {
  EXPECT_EQ(FetchPacScript("ftp://127.0.0.1/proxy.pac"), Fetched(LookupFailure::ScriptUnreachable));
  EXPECT_EQ(FetchPacScript("not a url"), Fetched(LookupFailure::ScriptUnreachable));
}

}  // namespace
