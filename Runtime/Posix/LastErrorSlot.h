// Where GetLastError and SetLastError keep the thread's code. A program keeps
// its own; a module it loads carries a copy of this runtime of its own, and
// is lent the program's slot, so that both read and write one code, as they
// would with the system's libraries.
#pragma once

#include "WinApi.h"

struct LastErrorSlot {
  DWORD (*get)() noexcept;
  void (*set)(DWORD errorCode) noexcept;
};

// From now on GetLastError and SetLastError, in this copy of the runtime,
// read and write through slot. Called once, before anything reads the code.
void KeepLastErrorIn(LastErrorSlot slot);
