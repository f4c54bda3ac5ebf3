#include "Scenarios.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

std::vector<std::string> Texts(const QJsonValue& value) {
  std::vector<std::string> texts;
  for (const QJsonValue& item : value.toArray())
    texts.push_back(item.toString().toStdString());
  return texts;
}

// The row's trace: its own "trace", or one of the table's named traces with
// the row's number for it in place of its "{name}", so that a row that ends
// the common way shows only what it tests.
std::vector<std::string> TraceOf(const QJsonObject& row, const QJsonObject& traces) {
  if (row.contains("trace")) return Texts(row["trace"]);
  for (auto named = traces.begin(); named != traces.end(); ++named) {
    const QJsonValue value = row[named.key()];
    if (value.isUndefined()) continue;
    if (!value.isDouble())
      throw std::runtime_error("a scenario's \"" + named.key().toStdString() +
                               "\" is not a number");
    const std::map<std::string, std::string> values{
        {named.key().toStdString(), std::to_string(value.toInteger())}};
    std::vector<std::string> trace = Texts(named.value());
    for (std::string& line : trace) line = Fill(line, values);
    return trace;
  }
  return {};
}

Scenario ReadRow(const QJsonObject& row, const QJsonObject& traces) {
  Scenario scenario;
  scenario.name = row["name"].toString().toStdString();
  scenario.url = row["url"].toString().toStdString();
  scenario.offline = row["offline"].toBool(false);
  if (row.contains("timeoutMs")) scenario.timeoutMs = row["timeoutMs"].toInt();
  scenario.trustTestCa = row["trustTestCa"].toBool(true);
  scenario.certificate = row["certificate"].toString("valid").toStdString();
  if (row.contains("proxy")) scenario.proxy = row["proxy"].toString().toStdString();
  scenario.dialog = Texts(row["dialog"]);
  scenario.trace = TraceOf(row, traces);
  if (scenario.name.empty() || !row["url"].isString() || scenario.trace.empty())
    throw std::runtime_error("a scenario lacks its name, URL or trace");
  return scenario;
}

}  // namespace

std::vector<Scenario> LoadScenarios(const std::string& path,
                                    const std::string& platform) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path);
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (document.isNull())
    throw std::runtime_error(path + ": " + error.errorString().toStdString());
  const QJsonObject traces = document["traces"].toObject();
  std::vector<Scenario> rows;
  for (const QJsonValue& row : document["scenarios"].toArray()) {
    if (row["platforms"].toArray().contains(QString::fromStdString(platform)))
      rows.push_back(ReadRow(row.toObject(), traces));
  }
  return rows;
}

std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string placeholder = "{" + name + "}";
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
      text.replace(at, placeholder.size(), value);
  }
  return text;
}
