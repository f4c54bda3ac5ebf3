// What the process that runs proxy scripts may still do once it has its
// script's channel: read and write that channel (and write its standard
// error), take and give back memory, read the clock and end. Everything
// else a system call could reach (sockets, files, other programs, other
// processes) is refused with EPERM by a seccomp filter, the process can
// gain no privilege, and its memory, CPU time and open files are limited.
#pragma once

#include <cstddef>

#include "PacScript.h"
#include "ResolverProtocol.h"

// The address space beside the script's heap: the program's own mappings
// and the allocator's spare, for a heap of small blocks.
inline constexpr std::size_t kScriptRunnerAddressSpace = 4 * kLargestScriptHeap + 256 * 1024 * 1024;
// CPU time for the runner's whole life: the resolver starts a fresh one
// before a lookup once an old one has run scripts for kLongestLookupSeconds,
// so a lookup always has its whole bound.
inline constexpr int kScriptRunnerCpuSeconds = 2 * kLongestLookupSeconds;

// Confines this process for good; false when a step failed, and the
// process must then not run a script.
bool ConfineScriptRunner(int channel);
