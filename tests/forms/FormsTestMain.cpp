#include <gtest/gtest.h>

#include "Forms.h"

namespace {

// Qt starts only when tests run, so that listing them needs no display.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Application->Initialize(); }
};

}  // namespace

// For builds with the leak checker: fontconfig keeps its caches for the life
// of the process, and Qt never frees them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new QtEnvironment);
  const int failed = RUN_ALL_TESTS();
  // The windows go while Qt is whole, as Run leaves them when it ends.
  Application->DestroyComponents();
  return failed;
}
