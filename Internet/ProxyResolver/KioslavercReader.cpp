#include "KioslavercReader.h"

#include <string_view>

#include "AsciiText.h"

namespace {

constexpr std::string_view kGroup = "[Proxy Settings]";

}  // namespace

void ReadKioslaverc(std::istream& file, KdeProxyEntries& entries) {
  bool inGroup = false;
  for (std::string line; std::getline(file, line);) {
    // getline leaves a CRLF file's CR on the line, and never an LF.
    const std::string_view text = Trim(line, kWhiteSpace);
    if (text.starts_with("[")) {
      inGroup = text == kGroup;
      continue;
    }
    const std::size_t equals = text.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(text.substr(0, equals), kWhiteSpace);
    const std::string_view value = Trim(text.substr(equals + 1), kWhiteSpace);
    if (key == "ProxyType") entries.type = std::string(value);
    if (key == "Proxy Config Script") entries.script = std::string(value);
  }
}

ProxySetting KdeProxySetting(const KdeProxyEntries& entries) {
  // The types KDE writes: 0 none, 1 manual, 2 a script, 3 WPAD, 4 the
  // environment's settings. As libproxy, anything else is none.
  const char type = entries.type && !entries.type->empty() ? entries.type->front() : '0';
  ProxySetting setting;
  switch (type) {
    case '1':
      setting.source = SettingsSource::Kde;
      break;
    case '2':
      setting.source = SettingsSource::Script;
      setting.scope = AnswerScope::ThisUrl;
      setting.scriptUrl = entries.script.value_or("");
      break;
    case '3':
      setting.source = SettingsSource::Script;
      setting.scope = AnswerScope::ThisUrl;
      break;
    case '4':
      setting.source = SettingsSource::Environment;
      break;
    default:
      // KDE's none: libproxy's KDE reader answers direct.
      setting.source = SettingsSource::Kde;
      setting.scope = AnswerScope::All;
      break;
  }
  return setting;
}
