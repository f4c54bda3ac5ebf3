#include <gtest/gtest.h>

#include <cstdlib>

#include "InternetWarmUp.h"
#include "ProxyEnvironment.h"
#include "Window.h"

// The tests drive the real window without a display, and talk only to the
// servers they start, whatever proxy the shell that runs them names.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  UseNoProxy();
  QueueInternetWarmUp();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  CloseTheWindow();
  return result;
}
