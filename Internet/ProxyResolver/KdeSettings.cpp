// KDE's proxy type and script, from the [Proxy Settings] group of the
// kioslaverc files that the installed libproxy reads.
#include <fstream>

#include "DesktopSettings.h"
#include "KioslavercReader.h"
#include "LibproxyVersion.h"

namespace {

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
    for (const std::filesystem::path& path : KioslavercFiles()) {
      std::ifstream file(path);
      ReadKioslaverc(file, entries);
    }
    return KdeProxySetting(entries);
  }

 private:
  std::vector<std::filesystem::file_time_type> opened_ = WriteTimes();
};

}  // namespace

std::unique_ptr<DesktopSettings> OpenKdeSettings() { return std::make_unique<KdeSettings>(); }
