// Whether the desktop's proxy settings changed: GNOME's through GSettings'
// change signals, KDE's by its kioslaverc files written (inotify). The
// environment's settings are the program's environment, which the client
// watches itself (it starts a fresh resolver when that changes).
#pragma once

#include <poll.h>

#include <memory>
#include <vector>

#include "DesktopSettings.h"

class SettingsWatch {
 public:
  virtual ~SettingsWatch() = default;
  // Adds what to wait on to waited; returns how long the wait may last at
  // most, in milliseconds, or -1 for no limit.
  virtual int Prepare(std::vector<pollfd>& waited) = 0;
  // After the wait, with waited as it came back: whether the settings
  // changed.
  virtual bool Changed(const std::vector<pollfd>& waited) = 0;
};

// The watch for the session's settings; one that never sees a change where
// the session has no settings of its own, or they cannot be watched.
std::unique_ptr<SettingsWatch> WatchDesktopSettings(SessionDesktop desktop);
