// The [Proxy Settings] group of KDE's kioslaverc, as far as the resolver
// reads it itself: the proxy type and the script's URL.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "DesktopSettings.h"

struct KdeProxyEntries {
  std::optional<std::string> type;
  std::optional<std::string> script;
};

// The group's ProxyType and "Proxy Config Script" in one file, over what
// earlier files said.
void ReadKioslaverc(std::istream& file, KdeProxyEntries& entries);

// What the entries of every file, read in turn, set the lookups to.
ProxySetting KdeProxySetting(const KdeProxyEntries& entries);
