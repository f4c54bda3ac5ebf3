// libproxy 0.5: its readers are built in; GNOME's is on when
// XDG_CURRENT_DESKTOP contains "GNOME" and KDE's when it contains "KDE",
// checked when a factory is made, and the environment's comes first.
// PX_FORCE_CONFIG makes a factory use one reader alone. KDE's reader reads
// the user's kioslaverc only.
#include <cstdlib>

#include "LibproxyVersion.h"

std::vector<EnvironmentChange> LibproxyEnvironmentFor(SettingsSource source) {
  static constexpr char kOnlyReader[] = "PX_FORCE_CONFIG";
  switch (source) {
    case SettingsSource::Gnome:
      return {{"XDG_CURRENT_DESKTOP", "GNOME"}, {kOnlyReader, "config-gnome"}};
    case SettingsSource::Kde:
      return {{"XDG_CURRENT_DESKTOP", "KDE"}, {kOnlyReader, "config-kde"}};
    case SettingsSource::Environment:
    case SettingsSource::Script:
      break;
  }
  return {{kOnlyReader, "config-env"}};
}

bool LibproxyReadsKioslavercOnce() { return true; }

std::vector<std::filesystem::path> KioslavercFiles() {
  const char* user = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (user && *user) return {std::filesystem::path(user) / "kioslaverc"};
  if (home && *home) return {std::filesystem::path(home) / ".config" / "kioslaverc"};
  return {};
}
