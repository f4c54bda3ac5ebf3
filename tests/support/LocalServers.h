// The servers the tests talk to, run as child processes on 127.0.0.1, the
// throwaway certificates they present, and what else a test needs on the
// loopback interface.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "TempDir.h"

// Runs command to its end, with variables ("NAME=value") in place of those of
// the same names in the environment; throws when it fails.
void Run(const std::vector<std::string>& command, const std::vector<std::string>& variables = {});

// A program run as a child process: asked to end (SIGTERM), and made to if
// it has not within a few seconds, and waited for when this object goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& command);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False once it has ended.
  bool Running();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// A Python script that writes its port to the file named after --port-file
// once it listens; stopped when this object goes.
class ServerProcess {
 public:
  ServerProcess(const std::string& script, const std::vector<std::string>& arguments);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int Port() const noexcept { return port_; }
  // "http://127.0.0.1:PORT", or another scheme.
  std::string Url(const std::string& scheme = "http") const;

 private:
  TempDir dir_;
  ChildProcess process_;
  int port_ = 0;
};

// tests/server/testserver.py
std::string TestServerScript();

// url ("http://127.0.0.1:PORT/...") by the name tools/loopback-hosts (and
// squid's hosts file) gives 127.0.0.1, origin.test: the client never sends a
// loopback URL to a proxy, so a test reaches an origin through one by name.
// Needs the namespace tools/loopback-only.sh makes.
std::string ByName(const std::string& url);

// What a TLS server presents.
struct ServerIdentity {
  std::string certificate, key;
};

// A throwaway certificate authority and what tests/server/make-test-certs.sh
// makes with it: a server certificate it signs for 127.0.0.1, and ones a
// client must refuse.
class TestCertificates {
 public:
  TestCertificates();
  std::string Authority() const { return dir_.File("ca.pem"); }
  ServerIdentity Valid() const { return Identity("server.pem"); }
  ServerIdentity Expired() const { return Identity("expired.pem"); }
  // Signed for elsewhere.invalid and 127.0.0.2.
  ServerIdentity OtherName() const { return Identity("other-name.pem"); }
  ServerIdentity SelfSigned() const { return Identity("self-signed.pem"); }

 private:
  ServerIdentity Identity(const char* certificate) const {
    return {dir_.File(certificate), dir_.File("server.key")};
  }
  TempDir dir_;
};

enum class Loopback { kIpv4, kIpv6 };

// tests/server/testserver.py, logging every request it receives.
class TestServer {
 public:
  // On 127.0.0.1, or on ::1.
  explicit TestServer(Loopback on = Loopback::kIpv4);
  // On 127.0.0.1, speaking HTTPS, presenting tls.
  explicit TestServer(const ServerIdentity& tls);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:PORT", https, or "http://[::1]:PORT".
  const std::string& Origin() const noexcept { return origin_; }
  int Port() const noexcept { return process_.Port(); }
  const std::string& RequestLog() const noexcept { return requestLog_; }

  // Every request received so far: its request line, then its header lines.
  std::vector<std::vector<std::string>> Requests() const;

 private:
  TestServer(const std::vector<std::string>& arguments, const std::string& origin);
  TempDir dir_;
  std::string requestLog_;
  ServerProcess process_;
  std::string origin_;
};

// The test server on 127.0.0.1 that the tests of a process share, started
// by the first that asks for it.
TestServer& Server();

// A port on 127.0.0.1 that refuses connections: bound for as long as this
// object lives, so that nothing else takes it, and never listening.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int Number() const noexcept { return number_; }

 private:
  int socket_ = -1;
  int number_ = 0;
};

// True when every network interface is a loopback one, so that nothing can
// leave the machine and no name resolves but from /etc/hosts (a namespace
// made with `unshare -n`).
bool OnlyLoopback();
