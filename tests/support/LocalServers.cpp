#include "LocalServers.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

std::system_error SystemError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

std::vector<char*> NullEnded(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& string : strings) pointers.push_back(const_cast<char*>(string.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// This process's environment, with variables ("NAME=value") in place of
// those of the same names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables) {
  std::vector<std::string> environment = variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view current(*entry);
    const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto& v) {
      return current.substr(0, current.find('=') + 1) == v.substr(0, v.find('=') + 1);
    });
    if (!replaced) environment.emplace_back(current);
  }
  return environment;
}

pid_t Spawn(const std::vector<std::string>& arguments,
            const std::vector<std::string>& variables = {}) {
  std::vector<char*> argv = NullEnded(arguments);
  const std::vector<std::string> environment = EnvironmentWith(variables);
  std::vector<char*> envp = NullEnded(environment);
  pid_t pid;
  const int error = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
  if (error != 0)
    throw std::system_error(error, std::generic_category(), "starting " + arguments[0]);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw SystemError("waiting for a child process");
  return status;
}

// Waits up to timeout for pid to end; true once it has (and is reaped).
bool Ended(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> ScriptCommand(const std::string& script, const std::string& portFile,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {TAVREL_PYTHON, script, "--port-file", portFile};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// The port the server writes once it listens.
int AwaitPort(ChildProcess& server, const std::string& script, const std::string& portFile) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(20);
  while (steady_clock::now() < deadline) {
    int port = 0;
    if (std::ifstream(portFile) >> port) return port;
    if (!server.Running()) throw std::runtime_error(script + " stopped before it listened");
    std::this_thread::sleep_for(milliseconds(20));
  }
  throw std::runtime_error(script + " did not start listening");
}

}  // namespace

void Run(const std::vector<std::string>& command, const std::vector<std::string>& variables) {
  const int status = WaitFor(Spawn(command, variables));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(command[0] + " failed");
}

ChildProcess::ChildProcess(const std::vector<std::string>& command) : pid_(Spawn(command)) {}

ChildProcess::~ChildProcess() {
  if (ended_) return;
  kill(pid_, SIGTERM);
  if (Ended(pid_, std::chrono::seconds(15))) return;
  kill(pid_, SIGKILL);
  WaitFor(pid_);
}

bool ChildProcess::Running() {
  if (!ended_) ended_ = Ended(pid_, std::chrono::milliseconds(0));
  return !ended_;
}

ServerProcess::ServerProcess(const std::string& script,
                             const std::vector<std::string>& arguments)
    : process_(ScriptCommand(script, dir_.File("port"), arguments)),
      port_(AwaitPort(process_, script, dir_.File("port"))) {}

ServerProcess::~ServerProcess() = default;

std::string ServerProcess::Url(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::string ByName(const std::string& url) {
  std::string named = url;
  const std::string address = "://127.0.0.1";
  if (const std::size_t at = named.find(address); at != std::string::npos)
    named.replace(at, address.size(), "://origin.test");
  return named;
}

std::string TestServerScript() { return TAVREL_TEST_SERVER_DIR "/testserver.py"; }

TestServer& Server() {
  static TestServer server;
  return server;
}

TestCertificates::TestCertificates() {
  Run({"/bin/sh", TAVREL_TEST_SERVER_DIR "/make-test-certs.sh", dir_.Path().string()});
}

TestServer::TestServer(Loopback on)
    : TestServer({"--address", on == Loopback::kIpv6 ? "::1" : "127.0.0.1"},
                 on == Loopback::kIpv6 ? "http://[::1]" : "http://127.0.0.1") {}

TestServer::TestServer(const ServerIdentity& tls)
    : TestServer({"--tls", tls.certificate, tls.key}, "https://127.0.0.1") {}

TestServer::TestServer(const std::vector<std::string>& arguments, const std::string& origin)
    : requestLog_(dir_.File("requests.log")),
      process_(TestServerScript(), [&] {
        std::vector<std::string> all = {"--request-log", requestLog_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
      }()),
      origin_(origin + ":" + std::to_string(process_.Port())) {}

std::vector<std::vector<std::string>> TestServer::Requests() const {
  std::ifstream log(requestLog_);
  std::vector<std::vector<std::string>> requests;
  std::vector<std::string> request;
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      request.push_back(line);
    } else if (!request.empty()) {
      requests.push_back(std::move(request));
      request.clear();
    }
  }
  return requests;
}

ClosedPort::ClosedPort() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (socket_ < 0) throw SystemError("making a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const auto error = SystemError("binding a loopback port");
    close(socket_);
    throw error;
  }
  number_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { close(socket_); }

bool OnlyLoopback() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool onlyLoopback = true;
  for (const ifaddrs* i = interfaces; i; i = i->ifa_next)
    onlyLoopback = onlyLoopback && (i->ifa_flags & IFF_LOOPBACK);
  freeifaddrs(interfaces);
  return onlyLoopback;
}
