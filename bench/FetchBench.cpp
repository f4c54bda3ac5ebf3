// The program's fetch of one URL, as a user makes it: the real program's
// message loop and window on the offscreen platform, the URL put in its box
// and Start clicked one second after the window's first frame (a person's
// fastest), then Start clicked again in the same window; the real internet
// client reads the body 1024 bytes at a time.
//
//   tavrel_bench_fetch URL [--ca FILE] [--sign-in URL] [--own-ntlm]
//
// Prints the log's "Loaded: N" line, then for the first Start "Fetch
// seconds: S" and "Fetch CPU seconds: C", and for the later one "Later
// fetch seconds" and "Later fetch CPU seconds", each for the click alone
// (the process's own start and end are left to whoever runs it); then
// where each Start's time went ("First Start phases", "Later Start
// phases") and the libproxy modules that the process and its proxy resolver
// loaded ("Proxy modules").
// With --ca, certificates are checked against FILE. With --sign-in, that URL
// is fetched first, untimed, and the proxy's sign-in answered with
// TAVREL_BENCH_PROXY_USER and TAVREL_BENCH_PROXY_PASSWORD, so that the timed
// fetches start signed in. With --own-ntlm, a proxy that asks for NTLM is
// signed in to with the client's own messages even where libcurl has NTLM.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "InternetWarmUp.h"
#include "Main.h"
#include "NtlmSignIn.h"
#include "ProxySignIn.h"
#include "StartTimings.h"
#include "TransferSettings.h"

namespace {

struct Options {
  std::string url;
  std::string authority;
  std::string signInUrl;
  bool ownNtlm = false;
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
    } else if (argument == "--own-ntlm") {
      options.ownNtlm = true;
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

struct Timed {
  std::optional<std::string> loaded;  // the log's "Loaded:" line
  double seconds = 0;
  double cpuSeconds = 0;
  std::string phases;
};

Timed TimedFetch(const std::string& url) {
  TakeStartTimings();
  const double cpuBefore = CpuSeconds();
  const auto before = std::chrono::steady_clock::now();
  Fetch(url);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - before;
  Timed timed;
  timed.cpuSeconds = CpuSeconds() - cpuBefore;
  timed.seconds = took.count();
  timed.phases = TakeStartTimings();
  timed.loaded = LoadedLine();
  return timed;
}

// libproxy's modules that the process with maps has loaded, by file name.
void AddProxyModules(const std::string& maps, std::set<std::string>& modules) {
  std::ifstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("/libproxy/");
    const std::size_t name = line.rfind('/');
    if (at != std::string::npos && line.find("/modules/", at) != std::string::npos)
      modules.insert(line.substr(name + 1));
  }
}

// libproxy's modules that this process and its children (the proxy
// resolver) have loaded, by file name.
std::string ProxyModulesLoaded() {
  std::set<std::string> modules;
  AddProxyModules("/proc/self/maps", modules);
  // By the tasks' folders: the bench runs in a process namespace of its
  // own, whose process numbers /proc does not use.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (std::string child; children >> child;)
      AddProxyModules("/proc/" + child + "/maps", modules);
  }
  std::string list;
  for (const std::string& module : modules) list += (list.empty() ? "" : " ") + module;
  return list.empty() ? "none" : list;
}

int outcome = 1;

// The user's part: one second after the first frame, the fetches.
void Use(const Options& options) {
  if (!options.signInUrl.empty()) {
    AnswerSignInFromEnvironment();
    Fetch(options.signInUrl);
    if (!LoadedLine()) {
      std::fputs("The sign-in fetch failed:\n", stderr);
      PrintLog(stderr);
      return;
    }
  }
  const Timed first = TimedFetch(options.url);
  if (!first.loaded) {
    std::fputs("The fetch failed:\n", stderr);
    PrintLog(stderr);
    return;
  }
  const Timed later = TimedFetch(options.url);
  if (later.loaded != first.loaded) {
    std::fputs("The later fetch failed:\n", stderr);
    PrintLog(stderr);
    return;
  }
  std::printf(
      "%s\nFetch seconds: %.6f\nFetch CPU seconds: %.6f\nLater fetch seconds: %.6f\n"
      "Later fetch CPU seconds: %.6f\nFirst Start phases: %s\nLater Start phases: %s\n"
      "Proxy modules: %s\n",
      first.loaded->c_str(), first.seconds, first.cpuSeconds, later.seconds, later.cpuSeconds,
      first.phases.c_str(), later.phases.c_str(), ProxyModulesLoaded().c_str());
  std::fflush(stdout);
  outcome = 0;
}

// Starts the user's part one second after the program's first frame, as the
// program's own work after that frame (the icon, the client's set-up) runs.
class ClickAfterFirstFrame : public QObject {
 public:
  explicit ClickAfterFirstFrame(Options options) : options_(std::move(options)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window && window->isExposed()) {
      QCoreApplication::instance()->removeEventFilter(this);
      QTimer::singleShot(1000, this, [this] {
        Use(options_);
        // Closing the window ends the message loop, which destroys the
        // window while Qt is still whole.
        Form9->Close();
      });
    }
    return false;
  }

 private:
  Options options_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ReadOptions(argc, argv);
  if (!options) {
    std::fputs("usage: tavrel_bench_fetch URL [--ca FILE] [--sign-in URL] [--own-ntlm]\n",
               stderr);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QueueInternetWarmUp();
  Application->Initialize();
  Application->CreateForm(Form9);
  if (!options->authority.empty()) SetCertificateAuthorityFileForTesting(options->authority);
  SetOwnNtlmForTesting(options->ownNtlm);
  ClickAfterFirstFrame clicker(*options);
  QCoreApplication::instance()->installEventFilter(&clicker);
  Application->Run();
  return outcome;
}
