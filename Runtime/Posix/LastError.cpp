#include "LastErrorSlot.h"

namespace {

thread_local DWORD ownLastError = ERROR_SUCCESS;
DWORD OwnLastError() noexcept { return ownLastError; }
void SetOwnLastError(DWORD errorCode) noexcept { ownLastError = errorCode; }

// This copy's own slot, until it is lent another.
LastErrorSlot lastErrorSlot{&OwnLastError, &SetOwnLastError};

}  // namespace

DWORD GetLastError() noexcept { return lastErrorSlot.get(); }

void SetLastError(DWORD errorCode) noexcept { lastErrorSlot.set(errorCode); }

void KeepLastErrorIn(LastErrorSlot slot) { lastErrorSlot = slot; }
