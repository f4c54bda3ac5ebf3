// An operation of the internet client fails the way the Windows one does:
// it leaves the error as the thread's last error and returns FALSE, or a
// null handle.
#pragma once

#include "InternetApi.h"

inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

inline HINTERNET FailOpen(DWORD error) {
  SetLastError(error);
  return nullptr;
}
