#include "Endurance.h"

#include <gtest/gtest.h>

#include "Footprint.h"
#include "HandleRegistry.h"
#include "TransferSettings.h"
#include "Window.h"

namespace {

constexpr int kStarts = 1000;
constexpr int kWarmUp = 100;  // by then every cache the process keeps is full
// Resident memory may move by a few pages with the allocator's bookkeeping;
// a leak of a single receive buffer a Start would add far more.
constexpr long kMemoryNoiseKiB = 2 * 1024;
constexpr long kOneBufferEachStartKiB = kReceiveBufferSize / 1024 * (kStarts - kWarmUp);
static_assert(kOneBufferEachStartKiB > 10 * kMemoryNoiseKiB,
              "a receive buffer left behind by each Start must stand out of the noise");

}  // namespace

void ExpectThousandStartsLeaveNothingBehind(const std::string& url,
                                            const std::vector<std::string>& trace) {
  Footprint warm;
  for (int start = 1; start <= kStarts; ++start) {
    Start(Utf8ToString(url));
    ASSERT_EQ(LogLines(), trace) << "Start " << start;
    ASSERT_EQ(LiveHandleCount(), 0u) << "Start " << start;
    if (start == kWarmUp) warm = CurrentFootprint();
  }
  const Footprint last = CurrentFootprint();
  testing::Test::RecordProperty("residentGrowthKiB", static_cast<int>(last.residentKiB - warm.residentKiB));
  testing::Test::RecordProperty("openFiles", static_cast<int>(last.openFiles));
  EXPECT_EQ(last.openFiles, warm.openFiles) << "descriptors after 1000 Starts and after 100";
#ifndef __SANITIZE_ADDRESS__  // which holds freed memory back on purpose
  EXPECT_LE(last.residentKiB - warm.residentKiB, kMemoryNoiseKiB)
      << "KiB more after 1000 Starts than after 100";
#endif
}
