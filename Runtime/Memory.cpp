#include "Memory.h"

#include <cstdlib>
#include <cstring>

#include "SysUtils.h"

namespace {

void* SystemGetMem(std::size_t size) { return std::malloc(size); }
void SystemFreeMem(void* block) { std::free(block); }

TMemoryManager& CurrentManager() {
  static TMemoryManager manager{SystemGetMem, SystemFreeMem};
  return manager;
}

}  // namespace

TMemoryManager GetMemoryManager() noexcept { return CurrentManager(); }

void SetMemoryManager(const TMemoryManager& manager) noexcept {
  CurrentManager() = manager;
}

void* AllocMem(std::size_t size) {
  void* block = CurrentManager().GetMem(size);
  if (!block) throw EOutOfMemory();
  std::memset(block, 0, size);
  return block;
}

void FreeMem(void* block) noexcept {
  if (block) CurrentManager().FreeMem(block);
}
