// libproxy 0.4: each desktop's reader is a module that switches itself on
// from the session's markers, read when a factory is made, and the first
// reader that has settings decides alone; the environment is read last.
// KDE's reader runs kreadconfig5, which reads every kioslaverc in the XDG
// configuration folders.
#include <cstdlib>
#include <string_view>

#include "LibproxyVersion.h"

namespace {

std::vector<std::filesystem::path> ConfigurationFolders() {
  std::vector<std::filesystem::path> folders;
  const char* user = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (user && *user)
    folders.emplace_back(user);
  else if (home && *home)
    folders.push_back(std::filesystem::path(home) / ".config");
  const char* system = std::getenv("XDG_CONFIG_DIRS");
  std::string_view rest = system && *system ? system : "/etc/xdg";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (colon != 0) folders.emplace_back(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return folders;
}

}  // namespace

std::vector<EnvironmentChange> LibproxyEnvironmentFor(SettingsSource source) {
  // GNOME's reader switches on for GNOME's old session marker (and for
  // DESKTOP_SESSION gnome or mate), KDE's for KDE_FULL_SESSION.
  static constexpr char kGnomeMarker[] = "GNOME_DESKTOP_SESSION_ID";
  switch (source) {
    case SettingsSource::Gnome:
      return {{kGnomeMarker, "this-is-deprecated"}, {"KDE_FULL_SESSION", nullptr}};
    case SettingsSource::Kde:
      return {{kGnomeMarker, nullptr}, {"DESKTOP_SESSION", nullptr}, {"KDE_FULL_SESSION", "true"}};
    case SettingsSource::Environment:
    case SettingsSource::Script:
      break;
  }
  return {{kGnomeMarker, nullptr}, {"DESKTOP_SESSION", nullptr}, {"KDE_FULL_SESSION", nullptr}};
}

bool LibproxyReadsKioslavercOnce() { return false; }

std::vector<std::filesystem::path> KioslavercFiles() {
  // kreadconfig5 gives the first folder's value: read the others first.
  std::vector<std::filesystem::path> files;
  const std::vector<std::filesystem::path> folders = ConfigurationFolders();
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    files.push_back(*folder / "kioslaverc");
  return files;
}
