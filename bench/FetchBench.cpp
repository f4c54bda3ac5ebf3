// The program's fetch of one URL, as a user makes it: the real window on the
// offscreen platform, the URL put in its box and Start clicked, the real
// internet client reading the body 1024 bytes at a time.
//
//   tavrel_bench_fetch URL [--ca FILE] [--sign-in URL]
//
// Prints the log's "Loaded: N" line, then "Fetch seconds: S" and "Fetch CPU
// seconds: C" for the click alone (the process's own start and end are left
// to whoever runs it). With --ca, certificates are checked against FILE.
// With --sign-in, that URL is fetched first, untimed, and the proxy's
// sign-in answered with TAVREL_BENCH_PROXY_USER and
// TAVREL_BENCH_PROXY_PASSWORD, so that the timed fetch starts signed in.
#include <sys/resource.h>

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "CurlTesting.h"
#include "Main.h"

namespace {

struct Options {
  std::string url;
  std::string authority;
  std::string signInUrl;
};

std::optional<Options> ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--ca" && hasValue) {
      options.authority = argv[++i];
    } else if (argument == "--sign-in" && hasValue) {
      options.signInUrl = argv[++i];
    } else if (options.url.empty() && !argument.starts_with("--")) {
      options.url = argument;
    } else {
      return std::nullopt;
    }
  }
  if (options.url.empty()) return std::nullopt;
  return options;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void AnswerSignInFromEnvironment() {
  const String user = Utf8ToString(Environment("TAVREL_BENCH_PROXY_USER"));
  const String password = Utf8ToString(Environment("TAVREL_BENCH_PROXY_PASSWORD"));
  SetCredentialsPromptForTesting(
      [user, password](HWND, const ProxyChallenge&) -> std::optional<ProxyCredentials> {
        return ProxyCredentials{user, password};
      });
}

// Fills in the URL and clicks Start, as the user does; the fetch runs inside
// the click.
void Fetch(const std::string& url) {
  Form9->URLEdit->SetText(Utf8ToString(url));
  Form9->Button1->Click();
}

// The log's "Loaded: N" line, or nothing when the fetch failed.
std::optional<std::string> LoadedLine() {
  const TStrings& log = *Form9->Log->Lines;
  for (int i = 0; i < log.Count(); ++i) {
    const std::string line = StringToUtf8(log.Strings(i));
    if (line.starts_with("Loaded: ")) return line;
  }
  return std::nullopt;
}

void PrintLog(std::FILE* out) {
  const TStrings& log = *Form9->Log->Lines;
  for (int i = 0; i < log.Count(); ++i)
    std::fprintf(out, "%s\n", StringToUtf8(log.Strings(i)).c_str());
}

// Ends as the program ends: closing the window ends the message loop, which
// destroys the window while Qt is still whole.
void CloseWindow() {
  QTimer::singleShot(0, [] { Form9->Close(); });
  Application->Run();
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ReadOptions(argc, argv);
  if (!options) {
    std::fputs("usage: tavrel_bench_fetch URL [--ca FILE] [--sign-in URL]\n", stderr);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Application->Initialize();
  Application->CreateForm(Form9);
  Form9->Show();
  Application->ProcessMessages();
  if (!options->authority.empty()) SetCertificateAuthorityFileForTesting(options->authority);

  if (!options->signInUrl.empty()) {
    AnswerSignInFromEnvironment();
    Fetch(options->signInUrl);
    if (!LoadedLine()) {
      std::fputs("The sign-in fetch failed:\n", stderr);
      PrintLog(stderr);
      return 1;
    }
  }

  const double cpuBefore = CpuSeconds();
  const auto before = std::chrono::steady_clock::now();
  Fetch(options->url);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - before;
  const double cpu = CpuSeconds() - cpuBefore;

  const std::optional<std::string> loaded = LoadedLine();
  if (!loaded) {
    std::fputs("The fetch failed:\n", stderr);
    PrintLog(stderr);
    return 1;
  }
  std::printf("%s\nFetch seconds: %.6f\nFetch CPU seconds: %.6f\n", loaded->c_str(),
              took.count(), cpu);
  std::fflush(stdout);
  CloseWindow();
  return 0;
}
