// One URL's proxies, as the session's settings give them: libproxy's answer
// for manual settings, none and the environment; for a proxy script (a PAC
// URL, or WPAD's http://wpad/wpad.dat), the script fetched here, kept until
// the settings or the network change, and run here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopSettings.h"
#include "LibproxyReaders.h"
#include "PacScript.h"
#include "ResolverProtocol.h"

struct LookupAnswer {
  std::vector<std::string> entries;  // in order; none: direct
  std::optional<LookupFailure> failure;  // why the script gave no answer
  AnswerScope scope = AnswerScope::ThisUrl;  // which other URLs it holds for
};

class ProxyLookup {
 public:
  // Reads the session's settings and makes libproxy's readers; the
  // process has started no thread yet. onScriptFatal must end the process.
  explicit ProxyLookup(PacScript::FatalHandler onScriptFatal);

  LookupAnswer For(const std::string& url);

  // The settings or the network changed: the script kept is fetched again
  // (WPAD's found again) at the next lookup that needs it.
  void ForgetScript() {
    script_.reset();
    scriptUrl_.reset();
  }

  SessionDesktop Desktop() const { return desktop_; }

  // Whether libproxy's readers no longer follow the settings: only a fresh
  // process makes new ones safely.
  bool ReadersOutOfDate() const { return settings_->ChangedForLibproxy(); }

 private:
  LookupAnswer FromScript(const ProxySetting& setting, const std::string& url);

  PacScript::FatalHandler onScriptFatal_;
  SessionDesktop desktop_;
  LibproxyReaders libproxy_;
  std::unique_ptr<DesktopSettings> settings_;
  // The last script fetched, with its URL; nullptr when it did not load.
  std::optional<std::string> scriptUrl_;
  std::unique_ptr<PacScript> script_;
};
