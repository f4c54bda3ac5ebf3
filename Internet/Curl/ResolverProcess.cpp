#include "ResolverProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "AnswerCache.h"
#include "InstallLayout.h"
#include "ResolverAnswer.h"
#include "ResolverProtocol.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }

  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// posix_spawn's file actions or attributes, made and destroyed with their
// owner.
template <class Object, int (*Init)(Object*), int (*Destroy)(Object*)>
class SpawnObject {
 public:
  SpawnObject() { Init(&object_); }
  ~SpawnObject() { Destroy(&object_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  Object* Get() { return &object_; }

 private:
  Object object_;
};

using SpawnActions = SpawnObject<posix_spawn_file_actions_t, &posix_spawn_file_actions_init,
                                 &posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, &posix_spawnattr_init, &posix_spawnattr_destroy>;

// Why a lookup was given up, as standard error says it.
void SayGivenUp(std::string_view why) {
  std::fprintf(stderr, "tavrel: proxy lookup given up, going direct: %.*s\n",
               static_cast<int>(why.size()), why.data());
}

std::string_view FailureText(LookupFailure failure) {
  switch (failure) {
    case LookupFailure::ScriptUnreachable:
      return "the proxy script could not be fetched";
    case LookupFailure::ScriptServerSilent:
      static_assert(kLongestScriptSilenceSeconds == 30, "the text says 30 seconds");
      return "the proxy script's server sent nothing for 30 seconds";
    case LookupFailure::ScriptTooLarge:
      static_assert(kLargestScript == 1024 * 1024, "the text says 1 MiB");
      return "the proxy script is larger than 1 MiB";
    case LookupFailure::ScriptFailed:
      return "the proxy script failed";
  }
  return "the proxy script failed";
}

// The whole environment, which the resolver reads its settings from.
std::string EnvironmentText() {
  std::string text;
  for (char** variable = environ; variable && *variable; ++variable)
    text.append(*variable).push_back('\0');
  return text;
}

std::vector<std::string>& ExtraFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// Where the resolver is: beside the client module, in the first of its
// folders that has it, or in one of the extra folders.
std::optional<std::filesystem::path> ResolverPath() {
  // Without the program's own path, the extra folders are still looked in.
  std::error_code error;
  std::vector<std::filesystem::path> folders = ClientPartFolders(error);
  for (const std::string& folder : ExtraFolders()) folders.emplace_back(folder);
  return FindClientPart({"proxy resolver", kProxyResolverFile, true}, folders);
}

enum class Trouble { TimedOut, Ended, Unreadable };

std::string_view TroubleText(Trouble trouble) {
  switch (trouble) {
    case Trouble::TimedOut:
      static_assert(kLongestLookupSeconds == 60, "the text says 60 seconds");
      return "the lookup took longer than 60 seconds";
    case Trouble::Ended:
      return "the proxy resolver ended";
    case Trouble::Unreadable:
      return "the proxy resolver's answer could not be read";
  }
  return "the proxy resolver ended";
}

class Resolver {
 public:
  bool Found() {
    if (!standIn_.empty()) {
      path_ = standIn_;
    } else if (!path_ || access(path_->c_str(), X_OK) != 0) {
      path_ = ResolverPath();
    }
    return path_.has_value();
  }

  void StandIn(const std::string& program) {
    Stop();
    standIn_ = program;
    path_.reset();
  }

  // Starts one, unless one runs with the program's environment as it is.
  // False, with why on standard error, when none could be started.
  bool Start() {
    std::string environment = EnvironmentText();
    if (pid_ > 0 && EndedAndReaped()) Forget();
    if (pid_ > 0 && environment != environment_) Stop();
    if (pid_ > 0) return true;
    if (!Found()) return false;
    environment_ = std::move(environment);
    return Spawn();
  }

  std::variant<ResolverAnswer, Trouble> Ask(const std::string& url, Clock::time_point deadline) {
    std::string request = url;
    request.push_back('\n');
    if (std::optional<Trouble> trouble = Send(request, deadline)) return *trouble;
    ResolverAnswer answer;
    for (;;) {
      std::variant<std::string, Trouble> line = Line(deadline);
      if (const Trouble* trouble = std::get_if<Trouble>(&line)) return *trouble;
      const AnswerLine read = ReadAnswerLine(std::get<std::string>(line), answer);
      if (read == AnswerLine::Unreadable) return Trouble::Unreadable;
      if (read == AnswerLine::Changed) kept_.Clear();
      if (read == AnswerLine::Last) return answer;
    }
  }

  // Reads, without waiting, what the resolver said since its last answer:
  // a notice that the settings or the network changed drops the answers
  // kept. Anything else is trouble.
  std::optional<Trouble> TakeNotices() {
    for (;;) {
      while (received_.starts_with(std::string(kChangedLine) + "\n")) {
        received_.erase(0, kChangedLine.size() + 1);
        kept_.Clear();
      }
      if (!received_.empty() && received_.find('\n') != std::string::npos)
        return Trouble::Unreadable;
      switch (Receive()) {
        case Received::Some:
          continue;
        case Received::NothingYet:
          return std::nullopt;
        case Received::Ended:
          return Trouble::Ended;
      }
    }
  }

  AnswerCache& Kept() { return kept_; }

  // Waits for the running resolver's next notice until deadline; whether it
  // came.
  bool AwaitNotice(Clock::time_point deadline) {
    if (pid_ <= 0) return false;
    const std::variant<std::string, Trouble> line = Line(deadline);
    const std::string* text = std::get_if<std::string>(&line);
    if (!text || *text != kChangedLine) return false;
    kept_.Clear();
    return true;
  }

  // Ends the resolver at once, wherever it is, and reaps it.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    Forget();
  }

 private:
  // Whether it ended by itself; reaped, if so, so its number is no longer
  // its own.
  bool EndedAndReaped() { return waitpid(pid_, nullptr, WNOHANG) == pid_; }

  void Forget() {
    pid_ = -1;
    channel_.Reset();
    received_.clear();
    kept_.Clear();
  }

  bool Spawn() {
    std::array<int, 2> ends{};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0)
      return CannotStart(errno);
    Descriptor ours(ends[0]);
    const Descriptor theirs(ends[1]);
    // The channel is its standard input; its standard output, which no
    // library may use to write into the channel, goes nowhere; it keeps
    // the program's standard error and no other descriptor.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.Get(), theirs.Get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);
    // Whatever the program does with signals, the resolver starts with none
    // blocked and each one's default action.
    SpawnAttributes attributes;
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes.Get(), &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(attributes.Get(), &signals);
    posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = path_->string();
    std::array<char*, 2> arguments = {program.data(), nullptr};
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), arguments.data(), environ);
    if (error != 0) return CannotStart(error);
    pid_ = pid;
    channel_ = std::move(ours);
    return true;
  }

  static bool CannotStart(int error) {
    SayGivenUp(std::string("the proxy resolver could not be started: ") + std::strerror(error));
    return false;
  }

  // Waits for events on the channel until deadline; false when it passed.
  bool Wait(short events, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd watched{channel_.Get(), events, 0};
      const int ready = poll(&watched, 1, static_cast<int>(left.count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return true;  // the next call says what is wrong
    }
  }

  std::optional<Trouble> Send(std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
      if (!Wait(POLLOUT, deadline)) return Trouble::TimedOut;
      const ssize_t sent = send(channel_.Get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (sent <= 0) return Trouble::Ended;
      text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return std::nullopt;
  }

  std::variant<std::string, Trouble> Line(Clock::time_point deadline) {
    for (;;) {
      const std::size_t newline = received_.find('\n');
      // A line as long as the longest, with or without its end, is not one.
      if (std::min(newline, received_.size()) >= kLongestAnswerLine) return Trouble::Unreadable;
      if (newline != std::string::npos) {
        std::string line = received_.substr(0, newline);
        received_.erase(0, newline + 1);
        return line;
      }
      if (!Wait(POLLIN, deadline)) return Trouble::TimedOut;
      if (Receive() == Received::Ended) return Trouble::Ended;
    }
  }

  enum class Received { Some, NothingYet, Ended };

  // Adds what the resolver has sent to received_, without waiting for it.
  // Ended: the resolver closed the channel, or reading it failed.
  Received Receive() {
    for (;;) {
      std::array<char, 4096> piece{};
      const ssize_t got = recv(channel_.Get(), piece.data(), piece.size(), MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return Received::NothingYet;
      if (got <= 0) return Received::Ended;
      received_.append(piece.data(), static_cast<std::size_t>(got));
      return Received::Some;
    }
  }

  std::optional<std::filesystem::path> path_;
  std::string standIn_;  // the tests' resolver, if any
  pid_t pid_ = -1;
  Descriptor channel_;
  std::string environment_;  // the one the resolver was started with
  std::string received_;     // read past the last line taken
  AnswerCache kept_;         // this resolver's answers that hold for later URLs
};

std::mutex resolverInUse;

Resolver& TheResolver() {
  // Never destroyed: at the process's end, the resolver sees its channel
  // close and ends too.
  static Resolver* const resolver = new Resolver;
  return *resolver;
}

}  // namespace

void SetProxyResolverForTesting(const std::string& program) {
  const std::lock_guard<std::mutex> lock(resolverInUse);
  TheResolver().StandIn(program);
}

bool AwaitProxyChangeForTesting(unsigned milliseconds) {
  const std::lock_guard<std::mutex> lock(resolverInUse);
  return TheResolver().AwaitNotice(Clock::now() + std::chrono::milliseconds(milliseconds));
}

void FindProxyResolverAlsoIn(std::string folder) {
  const std::lock_guard<std::mutex> lock(resolverInUse);
  ExtraFolders().push_back(std::move(folder));
}

bool ProxyResolverFound() {
  const std::lock_guard<std::mutex> lock(resolverInUse);
  return TheResolver().Found();
}

void StartProxyResolver() {
  const std::lock_guard<std::mutex> lock(resolverInUse);
  TheResolver().Start();
}

std::optional<std::vector<std::string>> ResolvedProxyEntries(const std::string& url,
                                                             Clock::time_point deadline) {
  const std::lock_guard<std::mutex> lock(resolverInUse);
  Resolver& resolver = TheResolver();
  if (url.size() >= kLongestRequest || url.find('\n') != std::string::npos) {
    SayGivenUp("the URL is too long to ask about");
    return std::nullopt;
  }
  if (!resolver.Start()) return std::nullopt;
  if (resolver.TakeNotices()) {
    resolver.Stop();
    if (!resolver.Start()) return std::nullopt;
  }
  if (const std::vector<std::string>* kept = resolver.Kept().Find(url)) return *kept;
  std::variant<ResolverAnswer, Trouble> answer = resolver.Ask(url, deadline);
  if (const Trouble* trouble = std::get_if<Trouble>(&answer)) {
    resolver.Stop();
    SayGivenUp(TroubleText(*trouble));
    return std::nullopt;
  }
  ResolverAnswer& given = std::get<ResolverAnswer>(answer);
  if (given.failure) {
    SayGivenUp(FailureText(*given.failure));
    return std::nullopt;
  }
  resolver.Kept().Keep(url, given.scope, given.entries);
  return std::move(given.entries);
}
