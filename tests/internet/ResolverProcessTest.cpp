// The client's side of the proxy resolver, against a stand-in: an answer it
// cannot read, or a resolver that ends, costs that lookup its proxy (it goes
// direct, with why on standard error) and that resolver its life; the next
// lookup starts a fresh one. An answer that holds for more URLs than its own
// is kept for them until the resolver says that something changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProxyRoutes.h"
#include "ResolverProcess.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

namespace {

struct Misbehaviour {
  const char* name;
  const char* answer;  // the stand-in's way, as stand_in_resolver.py names it
  const char* said;    // what standard error must say
};

std::size_t LinesIn(const std::string& path) {
  const std::string text = ReadFile(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

template <typename Case>
class StandIn : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    environment_.Set("TAVREL_STAND_IN_STARTS", starts_);
    environment_.Set("TAVREL_STAND_IN_REQUESTS", requests_);
    SetProxyResolverForTesting(TAVREL_INTERNET_TESTS_DIR "/stand_in_resolver.py");
  }
  void TearDown() override {
    SetProxyResolverForTesting("");
    environment_.Restore();
  }

  std::size_t Starts() const { return LinesIn(starts_); }
  std::size_t Requests() const { return LinesIn(requests_); }

  TempDir folder_;
  std::string starts_ = folder_.File("starts");
  std::string requests_ = folder_.File("requests");
  ScopedEnvironment environment_;
};

using ResolverProcess = StandIn<Misbehaviour>;

TEST_P(ResolverProcess, GoesDirectAndStartsAFreshResolverNextTime) {
  environment_.Set("TAVREL_STAND_IN_ANSWERS", std::string(GetParam().answer) + ",proxy");
  testing::internal::CaptureStderr();
  const std::vector<ProxyRoute> given_up = ProxyLookups().RoutesFor("http://example.com/");
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(given_up.size(), 1u);
  EXPECT_TRUE(given_up[0].Direct());
  EXPECT_NE(said.find(std::string("proxy lookup given up, going direct: ") + GetParam().said),
            std::string::npos)
      << said;
  const std::vector<ProxyRoute> next = ProxyLookups().RoutesFor("http://example.com/");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].Key(), "http://127.0.0.1:3128");
  EXPECT_EQ(Starts(), 2u);
}

// One Start, one bound: once its lookup was given up, the Start's later hops
// (its redirects) go direct without asking again; the next Start asks.
TEST_P(ResolverProcess, GivenUpOnceForTheWholeStart) {
  environment_.Set("TAVREL_STAND_IN_ANSWERS", std::string(GetParam().answer) + ",proxy");
  testing::internal::CaptureStderr();
  ProxyLookups start;
  ASSERT_TRUE(start.RoutesFor("http://example.com/")[0].Direct());
  const std::vector<ProxyRoute> redirected = start.RoutesFor("http://example.com/moved");
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(redirected.size(), 1u);
  EXPECT_TRUE(redirected[0].Direct());
  EXPECT_EQ(Starts(), 1u);
  EXPECT_EQ(ProxyLookups().RoutesFor("http://example.com/")[0].Key(), "http://127.0.0.1:3128");
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, ResolverProcess,
    testing::Values(
        Misbehaviour{"Garbage", "garbage", "the proxy resolver's answer could not be read"},
        Misbehaviour{"OverlongLine", "overlong", "the proxy resolver's answer could not be read"},
        Misbehaviour{"TooManyRoutes", "too-many", "the proxy resolver's answer could not be read"},
        Misbehaviour{"UnknownReason", "unknown", "the proxy resolver's answer could not be read"},
        Misbehaviour{"UnknownScope", "no-scope", "the proxy resolver's answer could not be read"},
        Misbehaviour{"Dies", "dies", "the proxy resolver ended"}),
    [](const testing::TestParamInfo<Misbehaviour>& info) { return std::string(info.param.name); });

struct KeptCase {
  const char* name;
  const char* answer;  // the stand-in's way
  std::vector<std::string> urls;
  std::size_t asked;  // how many of them the resolver is asked for
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

using KeptAnswers = StandIn<KeptCase>;

// A later lookup the answer holds for is answered without the resolver,
// with the same route.
TEST_P(KeptAnswers, AskTheResolverOnlyWhatItHasNotAnswered) {
  environment_.Set("TAVREL_STAND_IN_ANSWERS", GetParam().answer);
  for (const std::string& url : GetParam().urls) {
    const std::vector<ProxyRoute> routes = ProxyLookups().RoutesFor(url);
    ASSERT_EQ(routes.size(), 1u) << url;
    EXPECT_EQ(routes[0].Key(), "http://127.0.0.1:3128") << url;
  }
  EXPECT_EQ(Requests(), GetParam().asked);
  EXPECT_EQ(Starts(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, KeptAnswers,
    testing::Values(
        // The same scheme, host and port, however the URL writes them.
        KeptCase{"ManualForItsOrigin", "origin",
                 {"http://a.example/1", "http://A.example:80/2?q", "https://a.example/1",
                  "http://a.example:8080/1", "http://b.example/1", "http://b.example/2"},
                 4},
        KeptCase{"NoProxyForEveryUrl", "all",
                 {"http://a.example/", "https://b.example/", "ftp://c.example/"}, 1},
        KeptCase{"ScriptAskedEachTime", "proxy",
                 {"http://a.example/", "http://a.example/", "http://a.example/"}, 3},
        // The first answer comes with the notice: the second lookup asks
        // again, and its answer is kept.
        KeptCase{"ChangeNoticeDropsWhatWasKept", "changes",
                 {"http://a.example/", "http://b.example/", "http://c.example/",
                  "http://d.example/"},
                 2}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST(ResolverProcessKept, AnswersEveryLookupOfTheProgramsLife) {
  const TempDir folder;
  ScopedEnvironment environment;
  environment.Set("TAVREL_STAND_IN_STARTS", folder.File("starts"));
  environment.Set("TAVREL_STAND_IN_ANSWERS", "proxy");
  SetProxyResolverForTesting(TAVREL_INTERNET_TESTS_DIR "/stand_in_resolver.py");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ProxyLookups().RoutesFor("http://example.com/")[0].Key(), "http://127.0.0.1:3128");
  // The program's environment changed: the resolver reads its settings from
  // there, so a fresh one takes over.
  environment.Set("TAVREL_STAND_IN_OTHER", "1");
  EXPECT_EQ(ProxyLookups().RoutesFor("http://example.com/")[0].Key(), "http://127.0.0.1:3128");
  const std::string starts = ReadFile(folder.File("starts"));
  EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 2);
  SetProxyResolverForTesting("");
}

}  // namespace
