#include <gtest/gtest.h>

#include "Forms.h"

namespace {

// Qt starts only when tests run, so that listing them needs no display.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Application->Initialize(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new QtEnvironment);
  const int failed = RUN_ALL_TESTS();
  // The windows go while Qt is whole, as Run leaves them when it ends.
  Application->DestroyComponents();
  return failed;
}
