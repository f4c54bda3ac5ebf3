// Proxy scripts run in the sandbox: a process of their own, confined
// (no_new_privs, a seccomp filter, limits), asking this side for DNS; and
// the filter itself, tried from native code, which a script cannot even
// reach.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostQueries.h"
#include "HostQuestions.h"
#include "ProxyLookup.h"
#include "ScriptConfinement.h"
#include "ScriptSandbox.h"

namespace {

// Answers as a resolver with a name server would, for the family asked,
// and notes the names asked.
class FakeQueries final : public HostQueries {
 public:
  std::vector<std::string> AddressesOf(std::string_view name, int family) override {
    asked.emplace_back(name);
    if (name != "intranet.example") return {};
    return ByFamily(family, "192.0.2.7", "2001:db8::7");
  }
  std::vector<std::string> OwnAddresses(int family) override {
    return ByFamily(family, "198.51.100.9", "2001:db8::9");
  }

  std::vector<std::string> asked;

 private:
  static std::vector<std::string> ByFamily(int family, const char* v4, const char* v6) {
    if (family == AF_INET) return {v4};
    if (family == AF_INET6) return {v6};
    return {v4, v6};
  }
};

std::string ProcFile(pid_t pid, const std::string& name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A field of /proc/PID/status, without its name.
std::string StatusField(pid_t pid, const std::string& field) {
  std::istringstream status(ProcFile(pid, "status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) {
      const std::size_t value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  return "(no " + field + ")";
}

std::vector<std::string> OpenDescriptors(pid_t pid) {
  std::vector<std::string> open;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.push_back(entry.path().filename().string());
  std::sort(open.begin(), open.end());
  return open;
}

const char kAnswersFromTheSystem[] = R"js(
function FindProxyForURL(url, host) {
  if (host === 'dns') return 'PROXY ' + dnsResolve('intranet.example') + ':1';
  if (host === 'mine') return 'PROXY ' + myIpAddress() + ':2';
  if (host === 'none') return dnsResolve('nowhere.example') === null ? 'DIRECT' : 'PROXY x:1';
  return 'PROXY ' + host + ':3';
}
)js";

TEST(ScriptSandbox, RunsTheScriptConfinedInAProcessOfItsOwn) {
  FakeQueries queries;
  ScriptSandbox sandbox(queries, TAVREL_PROXY_RESOLVER);
  ASSERT_TRUE(sandbox.Load(kAnswersFromTheSystem));
  const pid_t runner = sandbox.RunnerProcess();
  ASSERT_GT(runner, 0);
  EXPECT_NE(runner, getpid());
  EXPECT_EQ(StatusField(runner, "NoNewPrivs"), "1");
  EXPECT_EQ(StatusField(runner, "Seccomp"), "2");
  // Its channel and /dev/null, standard error, and nothing else of ours.
  EXPECT_EQ(OpenDescriptors(runner), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(runner) + "/fd/0"),
            "/dev/null");
  const std::string environment = ProcFile(runner, "environ");
  EXPECT_TRUE(environment.starts_with("TZ=")) << environment;
  EXPECT_EQ(environment.find("HOME="), std::string::npos) << environment;
  EXPECT_EQ(environment.find("PATH="), std::string::npos) << environment;
  const std::string limits = ProcFile(runner, "limits");
  EXPECT_NE(limits.find("Max open files            0                    0"), std::string::npos)
      << limits;
  EXPECT_NE(limits.find("Max cpu time              " + std::to_string(kScriptRunnerCpuSeconds)),
            std::string::npos)
      << limits;
  EXPECT_EQ(getpgid(runner), getpgrp());
}

TEST(ScriptSandbox, AsksThisSideWhatNeedsTheSystem) {
  FakeQueries queries;
  ScriptSandbox sandbox(queries, TAVREL_PROXY_RESOLVER);
  ASSERT_TRUE(sandbox.Load(kAnswersFromTheSystem));
  EXPECT_EQ(sandbox.Run("http://dns/", "dns"), std::vector<std::string>{"http://192.0.2.7:1"});
  EXPECT_EQ(sandbox.Run("http://mine/", "mine"),
            std::vector<std::string>{"http://198.51.100.9:2"});
  EXPECT_EQ(sandbox.Run("http://none/", "none"), std::vector<std::string>{"direct://"});
  EXPECT_EQ(queries.asked, (std::vector<std::string>{"intranet.example", "nowhere.example"}));
}

// The IPv6-aware helpers of FindProxyForURLEx ask for every family, and
// for all of this machine's own addresses, through the same channel.
TEST(ScriptSandbox, AnswersTheHelpersOfEveryFamily) {
  FakeQueries queries;
  ScriptSandbox sandbox(queries, TAVREL_PROXY_RESOLVER);
  ASSERT_TRUE(sandbox.Load(R"js(
function FindProxyForURLEx(url, host) {
  var seen = [dnsResolveEx('intranet.example'), myIpAddressEx(),
              isResolvableEx('intranet.example'), isResolvableEx('nowhere.example'),
              dnsResolve('intranet.example'), myIpAddress()].join('|');
  return seen === '2001:db8::7;192.0.2.7|2001:db8::9;198.51.100.9|true|false|' +
                  '192.0.2.7|198.51.100.9' ? 'PROXY right:1' : 'PROXY wrong:1';
}
)js"));
  EXPECT_EQ(sandbox.Run("http://a/", "a"), std::vector<std::string>{"http://right:1"});
}

TEST(ScriptSandbox, ARunnerThatEndsFailsItsLookupAloneAndTheNextStartsAfresh) {
  FakeQueries queries;
  ScriptSandbox sandbox(queries, TAVREL_PROXY_RESOLVER);
  ASSERT_TRUE(sandbox.Load(kAnswersFromTheSystem));
  const pid_t first = sandbox.RunnerProcess();
  kill(first, SIGKILL);
  EXPECT_EQ(sandbox.Run("http://a/", "a"), std::nullopt);
  EXPECT_EQ(sandbox.Run("http://b/", "b"), std::vector<std::string>{"http://b:3"});
  EXPECT_NE(sandbox.RunnerProcess(), first);
  EXPECT_GT(sandbox.RunnerProcess(), 0);
  // Reaped: nothing is left of the first.
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);
}

TEST(ScriptSandbox, ScriptsThatFailFailAlone) {
  FakeQueries queries;
  ScriptSandbox sandbox(queries, TAVREL_PROXY_RESOLVER);
  EXPECT_FALSE(sandbox.Load("function FindProxyForURL(url, host) {"));
  EXPECT_EQ(sandbox.RunnerProcess(), -1);
  EXPECT_EQ(sandbox.Run("http://a/", "a"), std::nullopt);
  // All the heap a script may have, and a long answer: the runner's limits
  // leave room for both.
  ASSERT_TRUE(sandbox.Load(
      "function FindProxyForURL(url, host) {"
      "  if (host === 'small') return 'PROXY small:1';"
      "  if (host === 'long') {"
      "    var answer = 'PROXY 127.0.0.1:1; ';"
      "    while (answer.length < 1024 * 1024) answer += answer;"
      "    return answer;"
      "  }"
      "  var kept = [], piece = 'x';"
      "  for (var i = 0;; i++) kept.push({n: i, s: piece + i});"
      "}"));
  const pid_t runner = sandbox.RunnerProcess();
  EXPECT_EQ(sandbox.Run("http://all/", "all"), std::nullopt);
  EXPECT_EQ(sandbox.RunnerProcess(), runner) << "the runner ended instead of the script";
  EXPECT_EQ(sandbox.Run("http://long/", "long"),
            std::vector<std::string>(kMostRouteEntries, "http://127.0.0.1:1"));
  EXPECT_EQ(sandbox.Run("http://small/", "small"), std::vector<std::string>{"http://small:1"});
}

// The runner's questions, as the helpers of scripts ask them, reach the
// resolver's queries with their family, and come back with its answers.
TEST(HostQuestions, EveryFamilyAndThisMachinesOwnAddressesReachTheResolver) {
  std::array<int, 2> ends{};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
  FakeQueries queries;
  std::thread resolver([&] {
    while (std::optional<ScriptMessage> question = ReceiveScriptMessage(ends[1], 1 << 20))
      if (!IsHostQuestion(*question) || !AnswerHostQuestion(ends[1], *question, queries)) break;
    close(ends[1]);
  });
  ChannelHostQueries asked(ends[0], 1 << 20, [] { ADD_FAILURE() << "the channel broke"; });
  using Addresses = std::vector<std::string>;
  EXPECT_EQ(asked.AddressesOf("intranet.example", AF_INET), Addresses{"192.0.2.7"});
  EXPECT_EQ(asked.AddressesOf("intranet.example", AF_INET6), Addresses{"2001:db8::7"});
  EXPECT_EQ(asked.AddressesOf("intranet.example", AF_UNSPEC),
            (Addresses{"192.0.2.7", "2001:db8::7"}));
  EXPECT_EQ(asked.AddressesOf("nowhere.example", AF_UNSPEC), Addresses{});
  EXPECT_EQ(asked.OwnAddresses(AF_INET), Addresses{"198.51.100.9"});
  EXPECT_EQ(asked.OwnAddresses(AF_INET6), Addresses{"2001:db8::9"});
  EXPECT_EQ(asked.OwnAddresses(AF_UNSPEC), (Addresses{"198.51.100.9", "2001:db8::9"}));
  // A name no host has is not even asked.
  EXPECT_EQ(asked.AddressesOf(std::string(kLongestAskedName + 1, 'a'), AF_INET), Addresses{});
  // A question no helper asks (a family of no address, from a runner that
  // cannot be trusted) is not answered: the resolver ends the channel.
  ASSERT_TRUE(SendScriptMessage(ends[0], {ScriptMessageKind::AskOwnAddresses, {"17"}}));
  EXPECT_EQ(ReceiveScriptMessage(ends[0], 1 << 20), std::nullopt);
  resolver.join();
  close(ends[0]);
  EXPECT_EQ(queries.asked,
            (std::vector<std::string>{"intranet.example", "intranet.example", "intranet.example",
                                      "nowhere.example"}));
}

// What a confined process tries; true when the system answered as it must:
// refused it with EPERM (but for the last row, what a script needs).
struct ConfinedCase {
  const char* name;
  std::function<bool(int channel)> answeredAsItMust;
};

void PrintTo(const ConfinedCase& tried, std::ostream* out) { *out << tried.name; }

bool RefusedWith(long result, int error = EPERM) { return result == -1 && errno == error; }

std::vector<ConfinedCase> ConfinedCases() {
  return {
      {"InternetSocket", [](int) { return RefusedWith(socket(AF_INET, SOCK_STREAM, 0)); }},
      {"DatagramSocket", [](int) { return RefusedWith(socket(AF_INET6, SOCK_DGRAM, 0)); }},
      {"LocalSocket", [](int) { return RefusedWith(socket(AF_UNIX, SOCK_STREAM, 0)); }},
      {"SocketPair",
       [](int) {
         std::array<int, 2> ends{};
         return RefusedWith(socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()));
       }},
      {"OpenAFile", [](int) { return RefusedWith(open("/etc/hostname", O_RDONLY)); }},
      {"OpenAtAFile", [](int) { return RefusedWith(openat(AT_FDCWD, "/etc/passwd", O_RDONLY)); }},
      {"CreateAFile",
       [](int) { return RefusedWith(open("/tmp/tavrel-confined", O_WRONLY | O_CREAT, 0600)); }},
      {"ListAFolder", [](int) { return RefusedWith(access("/etc/passwd", R_OK)); }},
      {"RunAProgram",
       [](int) {
         char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
         return RefusedWith(execve("/bin/true", arguments, nullptr));
       }},
      {"StartAProcess", [](int) { return RefusedWith(fork()); }},
      {"WatchAProcess", [](int) { return RefusedWith(ptrace(PTRACE_ATTACH, getppid(), 0, 0)); }},
      {"SignalAProcess", [](int) { return RefusedWith(kill(getppid(), 0)); }},
      {"ExecutableMemory",
       [](int) {
         return mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
                    MAP_FAILED &&
                errno == EPERM;
       }},
      {"RaiseItsLimits",
       [](int) {
         const rlimit more{1024, 1024};
         return RefusedWith(setrlimit(RLIMIT_NOFILE, &more));
       }},
      {"WriteToStandardOutput", [](int) { return RefusedWith(write(STDOUT_FILENO, "x", 1)); }},
      {"ReadStandardInput",
       [](int) {
         char byte = 0;
         return RefusedWith(read(STDIN_FILENO, &byte, 1));
       }},
      {"DuplicateTheChannel", [](int channel) { return RefusedWith(dup(channel)); }},
      // What running a script needs stays allowed.
      {"UseItsChannelAndMemory",
       [](int channel) {
         char byte = 'x';
         std::vector<char> memory(8 * 1024 * 1024, 'y');
         timespec now{};
         return write(channel, &byte, 1) == 1 && send(channel, &byte, 1, MSG_NOSIGNAL) == 1 &&
                memory.back() == 'y' && clock_gettime(CLOCK_REALTIME, &now) == 0;
       }},
  };
}

class Confinement : public testing::TestWithParam<ConfinedCase> {};

TEST_P(Confinement, RefusesWhatAScriptDoesNotNeed) {
  std::array<int, 2> ends{};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    if (!ConfineScriptRunner(ends[1])) _exit(2);
    _exit(GetParam().answeredAsItMust(ends[1]) ? 0 : 1);
  }
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ends[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_NE(WEXITSTATUS(status), 2) << "the process could not be confined";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not answered as a confined process must be";
}

INSTANTIATE_TEST_SUITE_P(
    Sandbox, Confinement, testing::ValuesIn(ConfinedCases()),
    [](const testing::TestParamInfo<ConfinedCase>& info) { return std::string(info.param.name); });

struct ToldCase {
  const char* url;
  const char* told;
};

// The URL a script is given, as browsers give it.
TEST(UrlToldToScript, HoldsNoLoginFragmentOrHttpsPath) {
  const ToldCase cases[] = {
      {"http://www.example.com/page?q=1", "http://www.example.com/page?q=1"},
      {"http://alice:s3cret@intranet.example/private?token=T0K3N#part",
       "http://intranet.example/private?token=T0K3N"},
      {"http://alice@intranet.example:8080/", "http://intranet.example:8080/"},
      {"https://bank.example/login?session=abc#top", "https://bank.example/"},
      {"https://alice:s3cret@bank.example:8443/account", "https://bank.example:8443/"},
      {"https://bank.example:443/a", "https://bank.example/"},
      {"HTTPS://Bank.example/a", "https://Bank.example/"},
      {"https://[2001:db8::1]:8443/x?y", "https://[2001:db8::1]:8443/"},
      {"ftp://user:pw@files.example/pub/f#x", "ftp://files.example/pub/f"},
  };
  for (const ToldCase& c : cases) EXPECT_EQ(UrlToldToScript(c.url), c.told) << c.url;
  EXPECT_EQ(UrlToldToScript("not a url"), std::nullopt);
}

}  // namespace
