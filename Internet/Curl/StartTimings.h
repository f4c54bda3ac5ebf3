// Where a Start's time goes, for the benchmark: built in only with the
// TAVREL_START_TIMINGS option (the bench preset turns it on); otherwise
// nothing here does anything or takes any room.
#pragma once

#include <curl/curl.h>

#include <string>

enum class StartPhase { ProxySettings, ProxyRoutes, CurlSetUp };

#ifdef TAVREL_START_TIMINGS

#include <chrono>

// Adds the time from its making to its end to phase.
class PhaseTimer {
 public:
  explicit PhaseTimer(StartPhase phase);
  ~PhaseTimer();
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  StartPhase phase_;
  std::chrono::steady_clock::time_point started_;
};

// Adds libcurl's own times of a transfer about to be cleaned up: name
// lookup, connect, TLS handshake, request sent, headers, body.
void NoteCurlTimes(CURL* easy);

// The phases' totals since the last call, in milliseconds, as one line;
// starts them again from zero.
std::string TakeStartTimings();

#else

class PhaseTimer {
 public:
  explicit PhaseTimer(StartPhase) {}
};
inline void NoteCurlTimes(CURL*) {}

#endif
