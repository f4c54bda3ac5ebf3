// What this process holds.
#pragma once

#include <string>

// Its open file descriptors and its resident memory.
struct Footprint {
  long openFiles = 0;
  long residentKiB = 0;
};

Footprint CurrentFootprint();

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long MemoryKiB(const std::string& field);
