// The servers the internet tests talk to, run as child processes on
// 127.0.0.1, and the throwaway certificates they present.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A temporary directory, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A Python script that writes its port to the file named after --port-file
// once it listens; stopped when this object goes.
class ServerProcess {
 public:
  ServerProcess(const std::string& script, std::vector<std::string> arguments);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& scheme = "http") const;

 private:
  TemporaryDirectory directory_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A test authority, a server certificate it signs for 127.0.0.1, and variants
// that a client must refuse: expired, and issued for another name.
struct TestCertificates {
  TestCertificates();
  TemporaryDirectory directory;
  std::string authority, certificate, key;
  std::string expiredCertificate, otherNameCertificate;
};

std::string TestServerScript();
std::string TestProxyScript();
std::string TestFtpScript();

// The whole file, for checking what a server or proxy logged.
std::string ReadFile(const std::string& path);

// A port on 127.0.0.1 where nothing accepts connections.
int ClosedPort();
