#include <gtest/gtest.h>

#include "SysUtils.h"

namespace {

struct RaisedError {
  String message;
  DWORD code = 0;
};

RaisedError Raise(void (*raise)()) {
  try {
    raise();
  } catch (const EOSError& error) {
    return {error.Message(), error.ErrorCode()};
  }
  ADD_FAILURE() << "no EOSError raised";
  return {};
}

// The code an OS error carries is the one its message names: the thread's
// last error, or the code given; 0 when the system gave none.
TEST(OsError, CarriesTheCodeItsMessageNames) {
  const struct {
    const char* what;
    void (*raise)();
    DWORD code;
  } cases[] = {
      {"the thread's last error",
       [] {
         SetLastError(12007);
         RaiseLastOSError();
       },
       12007},
      {"a code given", [] { RaiseLastOSError(12029); }, 12029},
      {"no code", [] { RaiseLastOSError(0); }, 0},
  };
  for (const auto& row : cases) {
    const RaisedError raised = Raise(row.raise);
    EXPECT_EQ(raised.code, row.code) << row.what;
    const String expected =
        row.code == 0 ? String(u"A call to an OS function failed")
                      : u"System Error.  Code: " + IntToStr(row.code) + u".\r\n" +
                            SysErrorMessage(row.code);
    EXPECT_EQ(StringToUtf8(raised.message), StringToUtf8(expected)) << row.what;
  }
}

}  // namespace
