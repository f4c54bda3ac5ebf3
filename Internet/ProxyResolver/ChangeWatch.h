// Waits for the client's next request, and meanwhile notices when the
// desktop's proxy settings or the machine's network change
// (SettingsWatch.h, NetworkWatch.h): then no answer given before holds,
// and a proxy script is to be fetched again.
#pragma once

#include <functional>
#include <memory>

#include "DesktopSettings.h"
#include "NetworkWatch.h"
#include "SettingsWatch.h"

class ChangeWatch {
 public:
  explicit ChangeWatch(SessionDesktop desktop);

  // Returns when channel has something to read (or an error to tell), after
  // calling onChange once for each change seen before; a change the kernel
  // told before the request came is always seen before it.
  void WaitForRequest(int channel, const std::function<void()>& onChange);

 private:
  NetworkWatch network_;
  std::unique_ptr<SettingsWatch> settings_;
};
