// The client's side of the proxy resolver, against a stand-in that
// misbehaves: an answer it cannot read, or a resolver that ends, costs that
// lookup its proxy (it goes direct, with why on standard error) and that
// resolver its life; the next lookup starts a fresh one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CurlTesting.h"
#include "ProxyRoutes.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

namespace {

struct Misbehaviour {
  const char* name;
  const char* answer;  // the stand-in's way, as stand_in_resolver.py names it
  const char* said;    // what standard error must say
};

class ResolverProcess : public testing::TestWithParam<Misbehaviour> {
 protected:
  void SetUp() override {
    environment_.Set("TAVREL_STAND_IN_STARTS", starts_);
    SetProxyResolverForTesting(TAVREL_INTERNET_TESTS_DIR "/stand_in_resolver.py");
  }
  void TearDown() override {
    SetProxyResolverForTesting("");
    environment_.Restore();
  }

  std::size_t Starts() const {
    const std::string text = ReadFile(starts_);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  TempDir folder_;
  std::string starts_ = folder_.File("starts");
  ScopedEnvironment environment_;
};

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
        Misbehaviour{"Dies", "dies", "the proxy resolver ended"}),
    [](const testing::TestParamInfo<Misbehaviour>& info) { return std::string(info.param.name); });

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
