#include "DesktopSettings.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "AsciiText.h"

namespace {

// The desktops of the GNOME family, as XDG_CURRENT_DESKTOP names them: they
// keep their proxy settings in GNOME's GSettings schema.
constexpr std::array<std::string_view, 8> kGnomeFamily = {
    "GNOME", "GNOME-Classic", "GNOME-Flashback", "Unity",
    "X-Cinnamon", "Cinnamon", "MATE", "Budgie"};

enum class Family { Gnome, Kde };

std::optional<Family> FamilyNamed(std::string_view name) {
  if (std::find(kGnomeFamily.begin(), kGnomeFamily.end(), name) != kGnomeFamily.end())
    return Family::Gnome;
  if (name == "KDE") return Family::Kde;
  return std::nullopt;
}

std::optional<Family> FamilyOfCurrentDesktop() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  std::string_view rest = desktops ? desktops : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (const std::optional<Family> family = FamilyNamed(rest.substr(0, colon))) return family;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
}

std::optional<Family> FamilyOfOlderMarkers() {
  const std::string_view session = std::getenv("DESKTOP_SESSION") ? std::getenv("DESKTOP_SESSION") : "";
  if (std::getenv("GNOME_DESKTOP_SESSION_ID") || session == "gnome" ||
      session == "gnome-wayland" || session == "mate")
    return Family::Gnome;
  if (std::getenv("KDE_FULL_SESSION")) return Family::Kde;
  return std::nullopt;
}

class EnvironmentSettings : public DesktopSettings {
 public:
  ProxySetting Current() const override { return {}; }
};

}  // namespace

AnswerScope EnvironmentAnswerScope() {
  // Any variable ending in _proxy that libproxy might read, in either case,
  // but no_proxy, which exempts hosts from the others.
  for (char** variable = environ; variable && *variable; ++variable) {
    const std::string_view text(*variable);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals + 1 == text.size()) continue;
    const std::string name = AsciiLower(std::string(text.substr(0, equals)));
    if (name.ends_with("_proxy") && name != "no_proxy") return AnswerScope::Origin;
  }
  return AnswerScope::All;
}

SessionDesktop CurrentSessionDesktop() {
  std::optional<Family> family = FamilyOfCurrentDesktop();
  if (!family) family = FamilyOfOlderMarkers();
  if (family == Family::Kde) return SessionDesktop::Kde;
  if (family == Family::Gnome && GnomeSettingsInstalled()) return SessionDesktop::Gnome;
  return SessionDesktop::None;
}

std::vector<SettingsSource> LibproxySources(SessionDesktop desktop) {
  switch (desktop) {
    case SessionDesktop::Gnome:
      return {SettingsSource::Gnome};
    case SessionDesktop::Kde:
      // KDE's "use the system's proxy configuration" is the environment.
      return {SettingsSource::Kde, SettingsSource::Environment};
    case SessionDesktop::None:
      break;
  }
  return {SettingsSource::Environment};
}

std::unique_ptr<DesktopSettings> OpenDesktopSettings(SessionDesktop desktop) {
  switch (desktop) {
    case SessionDesktop::Gnome:
      return OpenGnomeSettings();
    case SessionDesktop::Kde:
      return OpenKdeSettings();
    case SessionDesktop::None:
      break;
  }
  return std::make_unique<EnvironmentSettings>();
}
