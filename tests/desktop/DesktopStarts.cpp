// The program's window, offscreen, in whatever desktop session and proxy
// settings it is started in: desktop_proxy.py runs it once per session.
//
//   tavrel_desktop_starts [--trust CA] [--warm-up]
//                         (URL | --then COMMAND | --then-changed COMMAND)...
//     Starts each URL in turn in the same window and prints each Start's
//     log as a JSON array of lines, one Start a line, each followed by the
//     line "seconds S", how long the Start took. A COMMAND runs (sh -c)
//     where it stands, between two Starts; one that fails ends the run.
//     --then-changed COMMAND waits besides, up to 10 seconds, for the
//     proxy resolver to tell of the change the command made, as it does on
//     its own time; a change it does not tell of ends the run too.
//     With --warm-up, the client's set-up after the window's first frame is
//     done first (no URL is then needed).
//   tavrel_desktop_starts [--trust CA] --thousand URL BYTES
//     Starts URL a thousand times, each to load BYTES, and checks that
//     nothing is left behind; exits 0 when it passed.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Endurance.h"
#include "InternetWarmUp.h"
#include "ProcessSetUp.h"
#include "ResolverProcess.h"
#include "Trace.h"
#include "TransferSettings.h"
#include "Window.h"

namespace {

void PrintLog() {
  QJsonArray lines;
  for (const std::string& line : LogLines()) lines.append(QString::fromStdString(line));
  std::cout << QJsonDocument(lines).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

int ThousandStarts(int argc, char** argv, const std::string& url, long long bytes) {
  testing::InitGoogleTest(&argc, argv);
  testing::RegisterTest("Desktop", "ThousandStartsLeaveNothingBehind", nullptr, nullptr,
                        __FILE__, __LINE__, [url, bytes]() -> testing::Test* {
                          struct Thousand : testing::Test {
                            Thousand(std::string u, long long b) : url(std::move(u)), bytes(b) {}
                            void TestBody() override {
                              ExpectThousandStartsLeaveNothingBehind(url, LoadedTrace(bytes));
                            }
                            std::string url;
                            long long bytes;
                          };
                          return new Thousand(url, bytes);
                        });
  return RUN_ALL_TESTS();
}

// --then or --then-changed: the next argument is a command, not a URL.
bool IsThen(const std::string& argument) {
  return argument == "--then" || argument == "--then-changed";
}

// Each URL's Start, and each --then's command, in turn; 1 when a command
// failed, or its change was not told.
int StartEach(const std::vector<std::string>& steps) {
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const bool changes = steps[at] == "--then-changed";
    if (IsThen(steps[at]) && at + 1 < steps.size()) {
      if (std::system(steps[++at].c_str()) != 0) {
        std::cerr << "failed: " << steps[at] << "\n";
        return 1;
      }
      if (changes && !AwaitProxyChangeForTesting(10000)) {
        std::cerr << "no change told after: " << steps[at] << "\n";
        return 1;
      }
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    Start(Utf8ToString(steps[at]));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    PrintLog();
    std::cout << "seconds " << took.count() << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QueueInternetWarmUp();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 2 && arguments[0] == "--trust") {
    SetCertificateAuthorityFileForTesting(arguments[1]);
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  const bool warmUp = !arguments.empty() && arguments[0] == "--warm-up";
  if (warmUp) {
    WarmUpInternetClient();
    arguments.erase(arguments.begin());
  }
  int result = 0;
  if (arguments.size() == 3 && arguments[0] == "--thousand") {
    result = ThousandStarts(argc, argv, arguments[1], std::stoll(arguments[2]));
  } else if ((arguments.empty() && !warmUp) ||
             (!arguments.empty() && arguments[0].rfind("--", 0) == 0 &&
              !IsThen(arguments[0]))) {
    std::cerr << "usage: tavrel_desktop_starts [--trust CA] [--warm-up] "
                 "(URL | --then[-changed] COMMAND)... | --thousand URL BYTES\n";
    return 2;
  } else {
    result = StartEach(arguments);
  }
  CloseTheWindow();
  return result;
}
