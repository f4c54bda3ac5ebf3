// Heap blocks, with a replaceable memory manager so that tests can make an
// allocation fail.
#pragma once

#include <cstddef>
#include <memory>

struct TMemoryManager {
  void* (*GetMem)(std::size_t size);  // nullptr when out of memory
  void (*FreeMem)(void* block);
};

TMemoryManager GetMemoryManager() noexcept;
void SetMemoryManager(const TMemoryManager& manager) noexcept;

// A block of size bytes, filled with zeros. Raises EOutOfMemory.
void* AllocMem(std::size_t size);
void FreeMem(void* block) noexcept;

struct FreeMemDeleter {
  void operator()(void* block) const noexcept { FreeMem(block); }
};

// Owns a zero-filled heap block holding one T.
template <class T>
using HeapBlock = std::unique_ptr<T, FreeMemDeleter>;

template <class T>
HeapBlock<T> AllocBlock() {
  return HeapBlock<T>(static_cast<T*>(AllocMem(sizeof(T))));
}
