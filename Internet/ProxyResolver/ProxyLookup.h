// One URL's proxies, as the session's settings give them: libproxy's answer
// for manual settings, none and the environment; for a proxy script (a PAC
// URL, or WPAD's http://wpad/wpad.dat), the script fetched here, kept until
// the settings or the network change, and run in a sandbox of its own
// (ScriptSandbox.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopSettings.h"
#include "HostQueries.h"
#include "LibproxyReaders.h"
#include "ResolverProtocol.h"
#include "ScriptSandbox.h"

struct LookupAnswer {
  std::vector<std::string> entries;  // in order; none: direct
  std::optional<LookupFailure> failure;  // why the script gave no answer
  AnswerScope scope = AnswerScope::ThisUrl;  // which other URLs it holds for
};

// The URL as a proxy script is told it, as browsers tell it: never a login
// (user:password@) or a fragment, and of an https URL only the scheme, host
// and port (https://host:port/, the port when it is not 443), since the rest
// travels inside TLS where no proxy sees it; nullopt for a URL that cannot
// be read.
std::optional<std::string> UrlToldToScript(const std::string& url);

class ProxyLookup {
 public:
  // Reads the session's settings and makes libproxy's readers; the
  // process has started no thread yet.
  ProxyLookup();

  LookupAnswer For(const std::string& url);

  // The settings or the network changed: the script kept is fetched again
  // (WPAD's found again) at the next lookup that needs it.
  void ForgetScript() { scriptUrl_.reset(); }

  SessionDesktop Desktop() const { return desktop_; }

  // Whether libproxy's readers no longer follow the settings: only a fresh
  // process makes new ones safely.
  bool ReadersOutOfDate() const { return settings_->ChangedForLibproxy(); }

  // Ends the process that runs the script, before this process starts
  // afresh; the next lookup would start another.
  void StopScript() { script_.Stop(); }

 private:
  LookupAnswer FromScript(const ProxySetting& setting, const std::string& url);

  SessionDesktop desktop_;
  LibproxyReaders libproxy_;
  std::unique_ptr<DesktopSettings> settings_;
  // The URL of the last script fetched; script_ holds it where it loaded.
  std::optional<std::string> scriptUrl_;
  ScriptSandbox script_{SystemHostQueries()};
};
