// libproxy, which reads the manual settings, "none" and the environment: a
// factory for each source of settings the session may name, made in an
// environment that makes the installed libproxy read that source alone.
// libproxy is never asked while the settings name a proxy script: it would
// fetch and run the script itself, with no bound.
#pragma once

#include <proxy.h>

#include <map>
#include <string>
#include <vector>

#include "DesktopSettings.h"

class LibproxyReaders {
 public:
  // Makes the factories. The environment is changed while each is made, so
  // this comes before anything in the process starts a thread that might
  // read it.
  explicit LibproxyReaders(const std::vector<SettingsSource>& sources);
  // Never freed: freeing a factory unloads libproxy's modules while
  // libraries they loaded may still run threads of their own.
  LibproxyReaders(const LibproxyReaders&) = delete;
  LibproxyReaders& operator=(const LibproxyReaders&) = delete;

  // libproxy's entries for url from source's settings, in order: at most
  // kMostRouteEntries, each short enough for the answer's line. Empty when
  // it has none, which means direct.
  std::vector<std::string> EntriesFor(SettingsSource source, const std::string& url) const;

 private:
  std::map<SettingsSource, pxProxyFactory*> factories_;
};
