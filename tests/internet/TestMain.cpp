#include <gtest/gtest.h>

#include "ProxyEnvironment.h"

// The tests talk only to the servers they start, whatever proxy the shell
// that runs them names; the proxy tests name their own.
int main(int argc, char** argv) {
  UseNoProxy();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
