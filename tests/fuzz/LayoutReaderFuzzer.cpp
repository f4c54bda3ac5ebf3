// Any bytes at all as a stored layout: the reader returns a tree or raises
// ELayoutError, and never crashes, hangs, leaks or raises anything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "LayoutReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ReadLayout(std::string_view(reinterpret_cast<const char*>(data), size), u"Fuzzed");
  } catch (const ELayoutError&) {
    // The answer to a broken layout.
  }
  return 0;
}
