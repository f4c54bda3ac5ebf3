#include "TestProcesses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

}  // namespace

std::string TestServerScript() { return TAVREL_TEST_SERVER_DIR "/testserver.py"; }
std::string TestProxyScript() { return TAVREL_INTERNET_TESTS_DIR "/testproxy.py"; }
std::string TestFtpScript() { return TAVREL_INTERNET_TESTS_DIR "/testftp.py"; }

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tavrel-internet-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ServerProcess::ServerProcess(const std::string& script, std::vector<std::string> arguments) {
  const std::string portFile = directory_.Path() + "/port";
  std::vector<std::string> command = {"python3", script, "--port-file", portFile};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + script);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (port_ == 0) {
    std::ifstream in(portFile);
    if (!(in >> port_)) port_ = 0;
    if (port_ == 0 && std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error(script + " did not start listening");
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::string ServerProcess::Url(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

TestCertificates::TestCertificates() {
  const std::string dir = directory.Path();
  Run("sh '" TAVREL_TEST_SERVER_DIR "/make-test-certs.sh' '" + dir + "'");
  authority = dir + "/ca.pem";
  certificate = dir + "/server.pem";
  key = dir + "/server.key";
  expiredCertificate = dir + "/expired.pem";
  otherNameCertificate = dir + "/other-name.pem";
  // Same key, signed by the same authority: only the dates or the name differ.
  const std::string sign =
      "cd '" + dir + "' && openssl req -new -key server.key -subj /CN=test -out variant.csr"
      " 2>/dev/null && openssl x509 -req -in variant.csr -CA ca.pem -CAkey ca.key"
      " -CAcreateserial 2>/dev/null";
  Run(sign + " -days -1 -extfile /dev/stdin -out expired.pem <<'EOF'\n"
             "subjectAltName=IP:127.0.0.1\nEOF");
  Run(sign + " -days 2 -extfile /dev/stdin -out other-name.pem <<'EOF'\n"
             "subjectAltName=DNS:elsewhere.invalid,IP:127.0.0.2\nEOF");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int ClosedPort() {
  // Bound but not listening: connections to it are refused, and no other
  // process can take the port while the socket stays open.
  static const int port = [] {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}
