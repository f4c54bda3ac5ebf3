#include "LibproxyReaders.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "LibproxyVersion.h"
#include "ResolverProtocol.h"

namespace {

// Makes changes to the environment, and undoes them on its end.
class EnvironmentChanged {
 public:
  explicit EnvironmentChanged(const std::vector<EnvironmentChange>& changes) {
    for (const auto& [name, value] : changes) {
      const char* before = std::getenv(name);
      before_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      Set(name, value);
    }
  }
  ~EnvironmentChanged() {
    for (const auto& [name, value] : before_) Set(name, value ? value->c_str() : nullptr);
  }
  EnvironmentChanged(const EnvironmentChanged&) = delete;
  EnvironmentChanged& operator=(const EnvironmentChanged&) = delete;

 private:
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> before_;
};

struct ProxyListDeleter {
  void operator()(char** list) const noexcept { px_proxy_factory_free_proxies(list); }
};

}  // namespace

LibproxyReaders::LibproxyReaders(const std::vector<SettingsSource>& sources) {
  for (const SettingsSource source : sources) {
    const EnvironmentChanged environment(LibproxyEnvironmentFor(source));
    factories_[source] = px_proxy_factory_new();
  }
}

std::vector<std::string> LibproxyReaders::EntriesFor(SettingsSource source,
                                                     const std::string& url) const {
  std::vector<std::string> entries;
  const auto factory = factories_.find(source);
  if (factory == factories_.end() || !factory->second) return entries;
  const std::unique_ptr<char*, ProxyListDeleter> list(
      px_proxy_factory_get_proxies(factory->second, url.c_str()));
  for (char** entry = list.get(); entry && *entry && entries.size() < kMostRouteEntries; ++entry) {
    const std::string_view text(*entry);
    if (text.size() + kRouteLine.size() < kLongestAnswerLine && text.find('\n') == text.npos)
      entries.emplace_back(text);
  }
  return entries;
}
