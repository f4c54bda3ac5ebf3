// The module's one exported function: the table of the client's operations.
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
      &GetLastError,
      &SetLastError};
  return &table;
}
