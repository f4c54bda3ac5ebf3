#include "SquidProxy.h"

#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// The launcher writes this once squid accepts connections.
QJsonObject AwaitReadyFile(ChildProcess& launcher, const QString& path) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(30);
  while (steady_clock::now() < deadline) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
      return QJsonDocument::fromJson(file.readAll()).object();
    // Its reason went to the test's own error output.
    if (!launcher.Running()) throw std::runtime_error("squid did not start");
    std::this_thread::sleep_for(milliseconds(50));
  }
  throw std::runtime_error("squid did not start in time");
}

std::string Text(const QJsonObject& ready, const char* key) {
  return ready[QLatin1String(key)].toString().toStdString();
}

}  // namespace

SquidProxy::SquidProxy(const std::string& scheme, int tlsPort)
    : scheme_(scheme),
      // In the build tree, one per process and scheme: ctest runs tests side
      // by side. squid's own user must be able to reach it, which rules out
      // a private temporary directory.
      dir_(std::filesystem::path(TAVREL_SQUID_RUN_DIR) /
           (scheme + "-" + std::to_string(getpid()))) {
  const QString readyFile = QString::fromStdString((dir_.string() + ".json"));
  QFile::remove(readyFile);
  launcher_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      TAVREL_PYTHON, TAVREL_SQUID_LAUNCHER, "--scheme", scheme, "--dir", dir_.string(),
      "--ready-file", readyFile.toStdString(), "--tls-port", std::to_string(tlsPort)});
  const QJsonObject ready = AwaitReadyFile(*launcher_, readyFile);
  QFile::remove(readyFile);
  port_ = ready[QLatin1String("port")].toInt();
  user_ = Text(ready, "user");
  password_ = Text(ready, "password");
  realm_ = Text(ready, "realm");
  accessLog_ = Text(ready, "access_log");
}

SquidProxy::~SquidProxy() {
  launcher_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string SquidProxy::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<SquidProxy::LoggedReply> SquidProxy::Replies() const {
  // Lines: method URL status reply-size header-size. squid writes a line
  // once the transaction is over, which may be a moment after the client has
  // the whole reply.
  std::vector<LoggedReply> replies;
  std::ifstream log(accessLog_);
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string method, url;
    int status = 0;
    long long replySize = 0, headerSize = 0;
    if (fields >> method >> url >> status >> replySize >> headerSize)
      replies.push_back({status, replySize - headerSize});
  }
  return replies;
}
