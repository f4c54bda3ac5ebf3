#include "ChangeWatch.h"

#include <poll.h>

#include <cerrno>
#include <vector>

ChangeWatch::ChangeWatch(SessionDesktop desktop) : settings_(WatchDesktopSettings(desktop)) {}

void ChangeWatch::WaitForRequest(int channel, const std::function<void()>& onChange) {
  for (;;) {
    std::vector<pollfd> waited = {{channel, POLLIN, 0}};
    if (network_.Descriptor() >= 0) waited.push_back({network_.Descriptor(), POLLIN, 0});
    const int timeout = settings_->Prepare(waited);
    const int ready = poll(waited.data(), waited.size(), timeout);
    if (ready < 0 && errno != EINTR) return;  // reading the channel says what is wrong
    // Both asked, so that each takes in what it was told.
    const bool changed = settings_->Changed(waited) | network_.Changed();
    if (changed) onChange();
    if (ready > 0 && waited[0].revents != 0) return;
  }
}
