// The module's one exported function, the table of the client's operations.
// The module's copy of the runtime keeps the thread's last error in the
// program's slot once the program lends it (LastErrorSlot.h).
#include "ClientModule.h"

#include "ProcessSetUp.h"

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
      &KeepLastErrorIn};
  return &table;
}
