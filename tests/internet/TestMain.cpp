#include <gtest/gtest.h>

#include "InternetWarmUp.h"
#include "ProxyEnvironment.h"

// The tests talk only to the servers they start, whatever proxy the shell
// that runs them names; the proxy tests name their own.
int main(int argc, char** argv) {
  UseNoProxy();
  // There is no window here, so the set-up never runs; but the tests' client
  // finds the proxy resolver where the build put it.
  QueueInternetWarmUp();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
