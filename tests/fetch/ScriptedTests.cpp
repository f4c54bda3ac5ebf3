// The window's fetch against the scripted internet client: the paths a real
// network cannot be made to take on demand, and what the window's controls
// do around a fetch.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include "Memory.h"
#include "ScriptedInternet.h"
#include "Trace.h"
#include "Window.h"

namespace {

using Lines = std::vector<std::string>;

Lines operator+(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const Lines kOpened = {"InternetOpen", "InternetOpenURL", "HttpQueryInfo: Status"};
const Lines kSessionClosed = {"InternetOpen", "InternetCloseHandle(Session)"};
const Lines kRead = {"HttpQueryInfo: ContentLength", "InternetReadFile"};
const Lines kClosed = {"InternetCloseHandle(URL)", "InternetCloseHandle(Session)"};
const Lines kProxyRetried = {"HTTP_STATUS_PROXY_AUTH_REQ", "InternetCloseHandle(URL)",
                             "InternetOpenURL", "HttpQueryInfo: Status"};

Lines Loaded(int bytes) {
  return kRead + Lines{"Loaded: " + std::to_string(bytes)} + kClosed;
}

ScriptedResponse Body(std::uint64_t size, DWORD status = 200) {
  ScriptedResponse response;
  response.status = status;
  response.contentLength = static_cast<DWORD>(size);
  response.bodySize = size;
  return response;
}

// A response of a status that carries no body, whose Content-Length names
// the size of what it stands for.
ScriptedResponse BodilessAnnouncing(DWORD length, DWORD status) {
  ScriptedResponse response = Body(0, status);
  response.contentLength = length;
  return response;
}

// A body of size bytes with a Content-Length of length beside the
// Transfer-Encoding codings.
ScriptedResponse FramedBody(std::uint64_t size, DWORD length, const String& codings) {
  ScriptedResponse response = Body(size);
  response.contentLength = length;
  response.transferEncoding = codings;
  return response;
}

ScriptedResponse FailedOpen(DWORD error) {
  ScriptedResponse response;
  response.openError = error;
  return response;
}

// Makes every allocation through the program's memory manager fail while it
// lives.
class FailingAllocations {
 public:
  FailingAllocations() : saved_(GetMemoryManager()) {
    SetMemoryManager({[](std::size_t) -> void* { return nullptr; }, saved_.FreeMem});
  }
  ~FailingAllocations() { SetMemoryManager(saved_); }

 private:
  TMemoryManager saved_;
};

struct ScriptedFetch {
  std::string name;
  std::function<void(InternetScript&)> script;
  Lines trace;
  int dialogs = 0;
  bool allocationsFail = false;
  int invalidCloses = 0;  // closes of a handle that was never opened
};

void PrintTo(const ScriptedFetch& fetch, std::ostream* out) { *out << fetch.name; }

const ScriptedFetch kFetches[] = {
    // The null session is still closed, as every session is.
    {"SessionOpenFails", [](InternetScript& s) { s.sessionOpenFails = true; },
     Lines{"InternetOpen", "InternetOpenURL", "InternetCloseHandle(Session)"} +
         SystemErrorLines(ERROR_INVALID_HANDLE),
     0, false, 1},
    {"ConnectionCheckFails",
     [](InternetScript& s) { s.attemptConnectError = ERROR_INTERNET_CANNOT_CONNECT; },
     kSessionClosed + SystemErrorLines(ERROR_INTERNET_CANNOT_CONNECT)},
    {"ConnectionCheckFailsWithoutLastError",
     [](InternetScript& s) {
       s.attemptConnectError = ERROR_INTERNET_CANNOT_CONNECT;
       s.attemptConnectLastError = 0;
     },
     kSessionClosed + Lines{"A call to an OS function failed"}},
    {"StatusWordNotAllocated", [](InternetScript&) {},
     kSessionClosed + Lines{"Out of memory"}, 0, true},
    {"ReadFailsAfterPartOfTheBody",
     [](InternetScript& s) {
       ScriptedResponse cutShort = Body(3000);
       cutShort.contentLength = 5000;
       cutShort.readError = ERROR_INTERNET_CONNECTION_RESET;
       s.responses = {cutShort};
     },
     kOpened + kRead + kClosed + SystemErrorLines(ERROR_INTERNET_CONNECTION_RESET)},
    {"BodyEndsShortOfItsLength",
     [](InternetScript& s) {
       ScriptedResponse cutShort = Body(3000);
       cutShort.contentLength = 5000;
       s.responses = {cutShort};
     },
     kOpened + kRead + kClosed + SystemErrorLines(ERROR_INTERNET_CONNECTION_ABORTED)},
    // A transfer-coding frames the body, and the length beside it is not
    // checked; identity is no coding. The list may be longer than the
    // program's first guess at its size.
    {"ChunkedBodyWithALengthBeside",
     [](InternetScript& s) { s.responses = {FramedBody(3000, 5000, u"chunked")}; },
     kOpened + Loaded(3000)},
    {"CodingNamedLastInALongList",
     [](InternetScript& s) {
       String codings;
       for (int i = 0; i < 10; ++i) codings += u"identity, ";
       s.responses = {FramedBody(3000, 5000, codings + u"Chunked")};
     },
     kOpened + Loaded(3000)},
    {"IdentityCodingLeavesTheLengthChecked",
     [](InternetScript& s) { s.responses = {FramedBody(3000, 5000, u" identity ,")}; },
     kOpened + kRead + kClosed + SystemErrorLines(ERROR_INTERNET_CONNECTION_ABORTED)},
    {"ReadsDeliverLessThanAsked",
     [](InternetScript& s) {
       ScriptedResponse trickle = Body(2500);
       trickle.readPiece = 7;
       s.responses = {trickle};
     },
     kOpened + Loaded(2500)},
    {"NoContentAnnouncesALengthItHasNot",
     [](InternetScript& s) { s.responses = {BodilessAnnouncing(500, 204)}; },
     kOpened + Loaded(0)},
    {"NotModifiedAnnouncesTheLengthOfWhatItStandsFor",
     [](InternetScript& s) { s.responses = {BodilessAnnouncing(500, 304)}; },
     kOpened + Loaded(0)},
    {"ProxySignInRetriedThenLoaded",
     [](InternetScript& s) {
       s.responses = {Body(10, 407), Body(100)};
       s.dialogAnswers = {ERROR_INTERNET_FORCE_RETRY};
     },
     kOpened + kProxyRetried + Loaded(100), 1},
    {"ProxySignInCancelledCountsTheRefusal",
     [](InternetScript& s) {
       s.responses = {Body(50, 407)};
       s.dialogAnswers = {ERROR_CANCELLED};
     },
     kOpened + Lines{"HTTP_STATUS_PROXY_AUTH_REQ"} + Loaded(50), 1},
    {"ProxySignInConfirmedWithoutRetry",
     [](InternetScript& s) {
       s.responses = {Body(50, 407)};
       s.dialogAnswers = {ERROR_SUCCESS};
     },
     kOpened + Lines{"HTTP_STATUS_PROXY_AUTH_REQ"} + Loaded(50), 1},
    {"ProxySignInRetriedUntilCancelled",
     [](InternetScript& s) {
       s.responses = {Body(20, 407), Body(20, 407), Body(20, 407)};
       s.dialogAnswers = {ERROR_INTERNET_FORCE_RETRY, ERROR_INTERNET_FORCE_RETRY,
                          ERROR_CANCELLED};
     },
     kOpened + kProxyRetried + kProxyRetried + Lines{"HTTP_STATUS_PROXY_AUTH_REQ"} +
         Loaded(20),
     3},
    {"NoStatusOnANonHttpHandle",
     [](InternetScript& s) {
       ScriptedResponse notHttp = Body(300);
       notHttp.status = std::nullopt;
       notHttp.contentLength = std::nullopt;
       s.responses = {notHttp};
     },
     kOpened + Loaded(300)},
};

class ScriptedFetchTest : public testing::TestWithParam<ScriptedFetch> {
 protected:
  void SetUp() override {
    TheWindow();
    ResetScript();
  }
  void TearDown() override { ResetScript(); }
};

TEST_P(ScriptedFetchTest, LeavesItsTraceAndClosesEveryHandleOnce) {
  const ScriptedFetch& fetch = GetParam();
  fetch.script(Script());
  {
    std::optional<FailingAllocations> failing;
    if (fetch.allocationsFail) failing.emplace();
    Start(u"http://127.0.0.1/scripted");
  }

  EXPECT_EQ(LogLines(), fetch.trace);
  const InternetScript& script = Script();
  EXPECT_EQ(script.agents, std::vector<String>{u"M7"});
  EXPECT_EQ(script.handlesClosed, script.handlesOpened);
  EXPECT_EQ(script.invalidCloses, fetch.invalidCloses);
  EXPECT_EQ(OpenHandleCount(), 0);
  EXPECT_EQ(script.dialogOwners, std::vector<HWND>(fetch.dialogs, TheWindow().Handle()));
}

INSTANTIATE_TEST_SUITE_P(Fetches, ScriptedFetchTest, testing::ValuesIn(kFetches),
                         [](const auto& info) { return info.param.name; });

// What the log holds when Start is clicked; Start must leave only its own
// trace.
struct LogBefore {
  std::string name;
  std::function<void()> fill;
};

void PrintTo(const LogBefore& before, std::ostream* out) { *out << before.name; }

const LogBefore kLogsBefore[] = {
    {"Empty", [] {}},
    {"PreviousTrace",
     [] {
       Script().responses = {FailedOpen(ERROR_INTERNET_NAME_NOT_RESOLVED)};
       Start(u"http://127.0.0.1/first");
     }},
    {"TypedByHand",
     [] {
       TypeInto(*TheWindow().Log, u"typed by hand\nand a second line");
       ASSERT_EQ(LogLines(), (Lines{"typed by hand", "and a second line"}));
     }},
};

class StartTest : public testing::TestWithParam<LogBefore> {
 protected:
  void SetUp() override {
    TheWindow().Log->Lines->Clear();
    ResetScript();
  }
  void TearDown() override { ResetScript(); }
};

TEST_P(StartTest, ReplacesTheLogWithTheNewTrace) {
  GetParam().fill();
  Script().responses.push_back(Body(42));

  Start(u"http://127.0.0.1/second");

  EXPECT_EQ(LogLines(), kOpened + Loaded(42));
}

INSTANTIATE_TEST_SUITE_P(LogsBefore, StartTest, testing::ValuesIn(kLogsBefore),
                         [](const auto& info) { return info.param.name; });

// The URL as typed into the box, which Load must get unchanged.
struct TypedUrl {
  std::string name;
  String text;
};

void PrintTo(const TypedUrl& url, std::ostream* out) { *out << url.name; }

const TypedUrl kTypedUrls[] = {
    {"Empty", u""},
    {"BlanksAround", u"  http://127.0.0.1/page  "},
    {"NonAscii", u"http://bücher.example/straße?q=日本"},
    {"OutsideTheFirstPlane", u"http://127.0.0.1/\U0001F600"},
};

class UrlBoxTest : public testing::TestWithParam<TypedUrl> {
 protected:
  void SetUp() override { ResetScript(); }
  void TearDown() override { ResetScript(); }
};

TEST_P(UrlBoxTest, PassesTheTypedTextToLoad) {
  TForm9& window = TheWindow();
  window.URLEdit->SetText(u"");
  TypeInto(*window.URLEdit, GetParam().text);

  ClickStart();

  EXPECT_EQ(Script().urls, std::vector<String>{GetParam().text});
}

INSTANTIATE_TEST_SUITE_P(Texts, UrlBoxTest, testing::ValuesIn(kTypedUrls),
                         [](const auto& info) { return info.param.name; });

}  // namespace
