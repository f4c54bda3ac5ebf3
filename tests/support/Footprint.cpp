#include "Footprint.h"

#include <filesystem>
#include <fstream>
#include <iterator>

long MemoryKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = field + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

Footprint CurrentFootprint() {
  Footprint footprint;
  const std::filesystem::directory_iterator descriptors("/proc/self/fd");
  // Less the one the listing itself holds open.
  footprint.openFiles = std::distance(descriptors, std::filesystem::directory_iterator()) - 1;
  footprint.residentKiB = MemoryKiB("VmRSS");
  return footprint;
}
