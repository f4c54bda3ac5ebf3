// What the session's own proxy settings say, read here only as far as
// libproxy cannot be trusted with them: whether the desktop is set to find
// its proxy automatically, and from which script. libproxy reads the rest
// (manual settings, none, the environment).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ResolverProtocol.h"

// Whose settings the session follows.
enum class SessionDesktop {
  Gnome,  // a GNOME-family desktop, with GNOME's settings installed
  Kde,
  None,   // another desktop, or none: the environment's settings alone
};

// From XDG_CURRENT_DESKTOP (the first desktop it names that is known: GNOME,
// GNOME-Classic, GNOME-Flashback, Unity, X-Cinnamon, Cinnamon, MATE, Budgie,
// KDE), else the older markers (GNOME_DESKTOP_SESSION_ID, DESKTOP_SESSION
// gnome, gnome-wayland or mate, KDE_FULL_SESSION). A GNOME-family session
// without GNOME's settings schema has no settings of its own.
SessionDesktop CurrentSessionDesktop();

// Where one lookup's settings come from.
enum class SettingsSource {
  Gnome,        // GNOME's manual settings, or none
  Kde,          // KDE's manual settings, or none
  Environment,  // http_proxy, https_proxy, ftp_proxy, no_proxy
  Script,       // a proxy script at scriptUrl; WPAD when it is empty
};

struct ProxySetting {
  SettingsSource source = SettingsSource::Environment;
  std::string scriptUrl;
  // The hosts the desktop exempts from the script (GNOME's ignore-hosts).
  std::vector<std::string> exceptions;
  // Which URLs libproxy's answer for one holds for: every one when the
  // settings name no proxy, else those of its origin (Script: ThisUrl). The
  // environment's is told at each lookup (EnvironmentAnswerScope).
  AnswerScope scope = AnswerScope::Origin;
};

// The scope of an answer from the environment's settings: every URL when
// they name no proxy.
AnswerScope EnvironmentAnswerScope();

// The sources other than Script that a session's settings may name: one
// libproxy reader is made for each.
std::vector<SettingsSource> LibproxySources(SessionDesktop desktop);

// The session's settings, read afresh for each lookup.
class DesktopSettings {
 public:
  virtual ~DesktopSettings() = default;
  virtual ProxySetting Current() const = 0;
  // Whether the settings have changed since they were opened in a way
  // that libproxy's readers, made then, do not follow.
  virtual bool ChangedForLibproxy() const { return false; }
};

// GNOME's (org.gnome.system.proxy, through GSettings), KDE's (kioslaverc),
// or the environment's alone.
std::unique_ptr<DesktopSettings> OpenDesktopSettings(SessionDesktop desktop);

// The desktops' own readers, which OpenDesktopSettings chooses between.
bool GnomeSettingsInstalled();
std::unique_ptr<DesktopSettings> OpenGnomeSettings();
std::unique_ptr<DesktopSettings> OpenKdeSettings();
