// The module's one exported function, the table of the client's operations;
// and the thread's last error, which the module keeps in the program's slot.
#include "ClientModule.h"

#include "ProcessSetUp.h"

namespace {

// Until the program lends its own, a slot of the module's.
thread_local DWORD ownLastError = ERROR_SUCCESS;
DWORD OwnLastError() noexcept { return ownLastError; }
void SetOwnLastError(DWORD errorCode) noexcept { ownLastError = errorCode; }

LastErrorSlot lastErrorSlot{&OwnLastError, &SetOwnLastError};

void BorrowLastError(LastErrorSlot program) { lastErrorSlot = program; }

}  // namespace

// These stand in for the runtime library's, which the module therefore does
// not take in (a second definition would not link): every layer in the
// module reaches the program's last error through them.
DWORD GetLastError() noexcept { return lastErrorSlot.get(); }

void SetLastError(DWORD errorCode) noexcept { lastErrorSlot.set(errorCode); }

extern "C" __attribute__((visibility("default"))) const InternetClientModule*
TavrelInternetClientModule() {
  static const InternetClientModule table{
      kInternetClientInterfaceVersion,
      sizeof(InternetClientModule),
      &InternetOpenW,
      &InternetAttemptConnect,
      &InternetOpenUrlW,
      &HttpQueryInfoW,
      &InternetErrorDlg,
      &InternetReadFile,
      &InternetCloseHandle,
      &WarmUpInternetClient,
      &BorrowLastError};
  return &table;
}
