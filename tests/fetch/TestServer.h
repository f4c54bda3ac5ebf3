// The test server (tests/server/testserver.py) and what else a fetch test
// needs on the loopback interface.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A fresh directory, removed with everything in it when this object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// A throwaway certificate authority and a server certificate it signed for
// 127.0.0.1, made by tests/server/make-test-certs.sh.
class TestCertificates {
 public:
  TestCertificates();
  std::filesystem::path Authority() const { return dir_.Path() / "ca.pem"; }
  std::filesystem::path Certificate() const { return dir_.Path() / "server.pem"; }
  std::filesystem::path Key() const { return dir_.Path() / "server.key"; }

 private:
  TempDir dir_;
};

// The server as a child process, listening from construction until
// destruction.
class TestServer {
 public:
  // With certificates, the server speaks HTTPS.
  explicit TestServer(const TestCertificates* tls = nullptr);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:PORT", or https.
  const std::string& Origin() const noexcept { return origin_; }

  // Every request received so far: its request line, then its header lines.
  std::vector<std::vector<std::string>> Requests() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string origin_;
};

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
// leave the machine (a namespace made with `unshare -n`).
bool OnlyLoopback();
