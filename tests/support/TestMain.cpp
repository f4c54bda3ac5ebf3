#include <gtest/gtest.h>

#include <cstdlib>

#include "Window.h"

// The tests drive the real window without a display, and talk only to the
// servers they start, whatever proxy the shell that runs them names.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy",
                           "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY",
                           "ALL_PROXY", "NO_PROXY"})
    unsetenv(name);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  CloseTheWindow();
  return result;
}
