#include "ScriptSandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "HostQuestions.h"
#include "PacFunctions.h"
#include "ResolverProtocol.h"
#include "ScriptConfinement.h"
#include "ScriptRunner.h"

namespace {

using Clock = std::chrono::steady_clock;

// The runner's environment: the time zone alone. Without TZ the C library
// would look at /etc/localtime again on every call, which the runner may
// no longer open; named, the zone is read once, before the filter.
std::vector<std::string> RunnerEnvironment() {
  const char* zone = std::getenv("TZ");
  std::vector<std::string> environment = {std::string("TZ=") + (zone ? zone : ":/etc/localtime")};
  // A test's fixed clock, and the sanitizers' settings of a test build,
  // where they are set.
  for (const char* name : {kFixedClockVariable, "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  return environment;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void BecomeRunner(const char* program, char* const* arguments,
                               char* const* environment, int channel, pid_t parent) {
  // Ended with the resolver, however it ends; and if it has already ended,
  // at once.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(EXIT_FAILURE);
  if (channel == kScriptRunnerChannel) {
    fcntl(channel, F_SETFD, 0);
  } else if (dup2(channel, kScriptRunnerChannel) != kScriptRunnerChannel) {
    _exit(EXIT_FAILURE);
  }
  const int nothing = open("/dev/null", O_RDWR);
  if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(nothing, STDOUT_FILENO) < 0)
    _exit(EXIT_FAILURE);
  close_range(kScriptRunnerChannel + 1, ~0U, 0);
  execve(program, arguments, environment);
  _exit(EXIT_FAILURE);
}

// A route entry as the client may be sent it (ResolverProtocol.h): the
// runner holds a script from the network, and its answers are checked.
bool SendableEntry(const std::string& entry) {
  return entry.size() + kRouteLine.size() < kLongestAnswerLine &&
         entry.find_first_of("\r\n") == std::string::npos;
}

bool IsReply(const ScriptMessage& message) {
  switch (message.kind) {
    case ScriptMessageKind::Routes:
      return true;
    case ScriptMessageKind::Loaded:
    case ScriptMessageKind::LoadFailed:
    case ScriptMessageKind::RunFailed:
      return message.fields.empty();
    default:
      return false;
  }
}

}  // namespace

ScriptSandbox::ScriptSandbox(HostQueries& queries, std::string program)
    : queries_(queries), program_(std::move(program)) {}

ScriptSandbox::~ScriptSandbox() { Stop(); }

bool ScriptSandbox::Load(std::string text) {
  Stop();
  text_ = std::move(text);
  if (LoadInRunner()) return true;
  text_.reset();
  Stop();
  return false;
}

std::optional<std::vector<std::string>> ScriptSandbox::Run(const std::string& url,
                                                          const std::string& host) {
  if (!text_) return std::nullopt;
  if (busy_ >= std::chrono::seconds(kScriptRunnerCpuSeconds - kLongestLookupSeconds)) Stop();
  if (pid_ < 0 && !LoadInRunner()) return std::nullopt;
  std::vector<std::string> entries;
  if (Exchange({ScriptMessageKind::Run, {url, host}}, &entries) != ScriptMessageKind::Routes)
    return std::nullopt;
  if (entries.size() > kMostRouteEntries) entries.resize(kMostRouteEntries);
  std::erase_if(entries, [](const std::string& entry) { return !SendableEntry(entry); });
  return entries;
}

void ScriptSandbox::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (channel_ >= 0) close(channel_);
  pid_ = -1;
  channel_ = -1;
  busy_ = {};
}

bool ScriptSandbox::StartRunner() {
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) return false;
  // Everything the child needs, made before fork.
  std::string name = kProxyResolverFile;
  std::string argument = kScriptRunnerArgument;
  std::array<char*, 3> arguments = {name.data(), argument.data(), nullptr};
  std::vector<std::string> environment = RunnerEnvironment();
  std::vector<char*> variables;
  for (std::string& variable : environment) variables.push_back(variable.data());
  variables.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) BecomeRunner(program_.c_str(), arguments.data(), variables.data(), ends[1], parent);
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return false;
  }
  pid_ = pid;
  channel_ = ends[0];
  return true;
}

bool ScriptSandbox::LoadInRunner() {
  if (!StartRunner()) return false;
  return Exchange({ScriptMessageKind::Load, {*text_}}) == ScriptMessageKind::Loaded;
}

std::optional<ScriptMessageKind> ScriptSandbox::Exchange(ScriptMessage request,
                                                         std::vector<std::string>* fields) {
  const Clock::time_point start = Clock::now();
  std::optional<ScriptMessageKind> reply;
  if (pid_ > 0 && SendScriptMessage(channel_, request)) {
    for (;;) {
      std::optional<ScriptMessage> message = ReceiveScriptMessage(channel_, kLargestScriptMessage);
      if (!message) break;
      if (IsHostQuestion(*message)) {
        if (!AnswerHostQuestion(channel_, *message, queries_)) break;
        continue;
      }
      if (IsReply(*message)) {
        reply = message->kind;
        if (fields) *fields = std::move(message->fields);
      }
      break;
    }
  }
  busy_ += Clock::now() - start;
  if (!reply) Stop();
  return reply;
}
