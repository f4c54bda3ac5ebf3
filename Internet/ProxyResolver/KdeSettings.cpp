// KDE's proxy type and script, from the [Proxy Settings] group of the
// kioslaverc files that the installed libproxy reads.
#include <fstream>
#include <optional>
#include <string_view>

#include "DesktopSettings.h"
#include "LibproxyVersion.h"

namespace {

constexpr std::string_view kGroup = "[Proxy Settings]";

struct KdeProxyEntries {
  std::optional<std::string> type;
  std::optional<std::string> script;
};

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The group's ProxyType and "Proxy Config Script" in one file, over what
// earlier files said.
void ReadFile(const std::filesystem::path& path, KdeProxyEntries& entries) {
  std::ifstream file(path);
  bool inGroup = false;
  for (std::string line; std::getline(file, line);) {
    const std::string_view text = Trimmed(line);
    if (text.starts_with("[")) {
      inGroup = text == kGroup;
      continue;
    }
    const std::size_t equals = text.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    const std::string_view key = Trimmed(text.substr(0, equals));
    const std::string_view value = Trimmed(text.substr(equals + 1));
    if (key == "ProxyType") entries.type = std::string(value);
    if (key == "Proxy Config Script") entries.script = std::string(value);
  }
}

// When each file was last written; the oldest time when it is missing.
std::vector<std::filesystem::file_time_type> WriteTimes() {
  std::vector<std::filesystem::file_time_type> times;
  for (const std::filesystem::path& path : KioslavercFiles()) {
    std::error_code missing;
    const auto time = std::filesystem::last_write_time(path, missing);
    times.push_back(missing ? std::filesystem::file_time_type::min() : time);
  }
  return times;
}

class KdeSettings : public DesktopSettings {
 public:
  bool ChangedForLibproxy() const override {
    return LibproxyReadsKioslavercOnce() && WriteTimes() != opened_;
  }

  ProxySetting Current() const override {
    KdeProxyEntries entries;
    for (const std::filesystem::path& path : KioslavercFiles()) ReadFile(path, entries);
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
        setting.scope = EnvironmentAnswerScope();
        break;
      default:
        // KDE's none: libproxy's KDE reader answers direct.
        setting.source = SettingsSource::Kde;
        setting.scope = AnswerScope::All;
        break;
    }
    return setting;
  }

 private:
  std::vector<std::filesystem::file_time_type> opened_ = WriteTimes();
};

}  // namespace

std::unique_ptr<DesktopSettings> OpenKdeSettings() { return std::make_unique<KdeSettings>(); }
