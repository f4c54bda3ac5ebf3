#include "SquidProxy.h"

#include <unistd.h>

#include <QFile>
#include <QJsonDocument>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

QJsonObject AwaitReadyFile(ChildProcess& launcher, const QString& readyFile,
                           const std::string& what) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(30);
  while (steady_clock::now() < deadline) {
    QFile file(readyFile);
    if (file.open(QIODevice::ReadOnly))
      return QJsonDocument::fromJson(file.readAll()).object();
    // Its reason went to the test's own error output.
    if (!launcher.Running()) throw std::runtime_error(what + " did not start");
    std::this_thread::sleep_for(milliseconds(50));
  }
  throw std::runtime_error(what + " did not start in time");
}

std::string ReadyText(const QJsonObject& ready, const char* key) {
  return ready[QLatin1String(key)].toString().toStdString();
}

namespace {

int started = 0;

}  // namespace

SquidProxy::SquidProxy(const std::string& scheme, int tlsPort, const std::string& realmFile,
                       int port)
    : scheme_(scheme),
      // In the build tree, one per proxy of the process: ctest runs tests
      // side by side. squid's own user must be able to reach it, which rules out
      // a private temporary directory.
      dir_(std::filesystem::path(TAVREL_SQUID_RUN_DIR) /
           (scheme + "-" + std::to_string(getpid()) + "-" + std::to_string(++started))) {
  const QString readyFile = QString::fromStdString((dir_.string() + ".json"));
  QFile::remove(readyFile);
  std::vector<std::string> command{
      TAVREL_PYTHON, TAVREL_SQUID_LAUNCHER, "--scheme", scheme, "--dir", dir_.string(),
      "--ready-file", readyFile.toStdString(), "--tls-port", std::to_string(tlsPort),
      "--port", std::to_string(port)};
  if (!realmFile.empty()) command.insert(command.end(), {"--realm", realmFile});
  launcher_ = std::make_unique<ChildProcess>(command);
  const QJsonObject ready = AwaitReadyFile(*launcher_, readyFile, "squid");
  QFile::remove(readyFile);
  port_ = ready[QLatin1String("port")].toInt();
  user_ = ReadyText(ready, "user");
  password_ = ReadyText(ready, "password");
  realm_ = ReadyText(ready, "realm");
  accessLog_ = ReadyText(ready, "access_log");
  basicSignInLog_ = ReadyText(ready, "basic_sign_in_log");
}

SquidProxy::~SquidProxy() {
  launcher_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string SquidProxy::Host() const {
  return scheme_.rfind("negotiate", 0) == 0 ? "localhost" : "127.0.0.1";
}

std::string SquidProxy::Url() const {
  return "http://" + Host() + ":" + std::to_string(port_);
}

std::vector<SquidProxy::LoggedReply> SquidProxy::Replies() const {
  // Lines: method URL status reply-size header-size user. squid writes a line
  // once the transaction is over, which may be a moment after the client has
  // the whole reply.
  std::vector<LoggedReply> replies;
  std::ifstream log(accessLog_);
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string method, url, user;
    int status = 0;
    long long replySize = 0, headerSize = 0;
    if (fields >> method >> url >> status >> replySize >> headerSize >> user)
      replies.push_back({status, replySize - headerSize, user});
  }
  return replies;
}

std::size_t SquidProxy::BasicSignIns() const {
  std::ifstream log(basicSignInLog_);
  std::size_t lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  return lines;
}
