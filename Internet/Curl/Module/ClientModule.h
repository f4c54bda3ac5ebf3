// The internet client as a module that the program loads once its window is
// out: libcurl, Kerberos and OpenSSL come with it, so loading and
// relocating them does not hold the first frame back (libproxy is the proxy
// resolver's, a process of its own). The module hands the
// program a table of its operations and its set-up; the program lends the
// module its last error, so that both read and write one slot, as they
// would with the system's client.
#pragma once

#include <cstdint>

#include "InternetApi.h"
#include "LastErrorSlot.h"

struct InternetClientModule {
  std::uint32_t interfaceVersion;
  std::uint32_t size;  // sizeof the table the module was built with
  decltype(&InternetOpenW) openSession;
  decltype(&InternetAttemptConnect) attemptConnect;
  decltype(&InternetOpenUrlW) openUrl;
  decltype(&HttpQueryInfoW) queryInfo;
  decltype(&InternetErrorDlg) errorDialog;
  decltype(&InternetReadFile) readFile;
  decltype(&InternetCloseHandle) closeHandle;
  void (*warmUp)();
  // Called once, before anything else: from then on the module's last
  // error is the program's (its GetLastError and SetLastError).
  void (*borrowLastError)(LastErrorSlot program);
};

// Raised whenever the table's meaning changes, so that a program never calls
// through a table that reads differently from its own.
constexpr std::uint32_t kInternetClientInterfaceVersion = 2;

// The function that returns the module's table.
inline constexpr char kInternetClientModuleEntry[] = "TavrelInternetClientModule";

extern "C" const InternetClientModule* TavrelInternetClientModule();
