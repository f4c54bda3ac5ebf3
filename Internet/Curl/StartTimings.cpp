#include "StartTimings.h"

#ifdef TAVREL_START_TIMINGS

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::array<const char*, 9> kPhaseNames = {
    "proxy settings", "proxy routes", "libcurl set-up", "name lookup", "connect",
    "TLS handshake", "to request", "request to headers", "headers to last byte"};
// Microseconds in each phase, the three of the client's own first.
std::array<double, kPhaseNames.size()> totals{};

double Microseconds(CURL* easy, CURLINFO info) {
  curl_off_t value = 0;
  curl_easy_getinfo(easy, info, &value);
  return static_cast<double>(value);
}

}  // namespace

PhaseTimer::PhaseTimer(StartPhase phase)
    : phase_(phase), started_(std::chrono::steady_clock::now()) {}

PhaseTimer::~PhaseTimer() {
  const std::chrono::duration<double, std::micro> took =
      std::chrono::steady_clock::now() - started_;
  totals[static_cast<std::size_t>(phase_)] += took.count();
}

void NoteCurlTimes(CURL* easy) {
  // libcurl's times run from the transfer's start; a reused connection has
  // none for lookup and connect.
  const double lookup = Microseconds(easy, CURLINFO_NAMELOOKUP_TIME_T);
  const double connect = std::max(lookup, Microseconds(easy, CURLINFO_CONNECT_TIME_T));
  const double tls = std::max(connect, Microseconds(easy, CURLINFO_APPCONNECT_TIME_T));
  const double sent = std::max(tls, Microseconds(easy, CURLINFO_PRETRANSFER_TIME_T));
  const double headers = std::max(sent, Microseconds(easy, CURLINFO_STARTTRANSFER_TIME_T));
  const double total = std::max(headers, Microseconds(easy, CURLINFO_TOTAL_TIME_T));
  const std::array<double, 6> ends = {lookup, connect, tls, sent, headers, total};
  double from = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    totals[3 + i] += ends[i] - from;
    from = ends[i];
  }
}

std::string TakeStartTimings() {
  std::string line;
  for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
    char figure[64];
    std::snprintf(figure, sizeof figure, "%s%s %.3f ms", i ? ", " : "", kPhaseNames[i],
                  totals[i] / 1000);
    line += figure;
  }
  totals.fill(0);
  return line;
}

#endif
