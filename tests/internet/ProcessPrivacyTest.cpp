// What others may read of the client's secrets: the process is not dumpable
// once the client is set up, and a kept password lies on pages no core dump
// takes.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "ProcessSetUp.h"
#include "Secrets.h"

namespace {

// The VmFlags of the mapping of this process that holds address; empty when
// none does.
std::string MappingFlags(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= wanted && wanted < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return {};
}

TEST(ProcessPrivacy, NotDumpableOnceTheClientIsSetUp) {
  ASSERT_TRUE(SetUpCurlOnce());
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

// Short and long, and copied or assigned as the sign-in copies a login: each
// copy's characters are on pages marked "dd" (MADV_DONTDUMP).
TEST(ProcessPrivacy, KeptPasswordsAreLeftOutOfCoreDumps) {
  const SecretText shortOne(std::string("s3cret"));
  const SecretText longOne(std::string(5000, 'p'));
  const SecretText copied(shortOne);
  SecretText assigned;
  assigned = longOne;
  const std::initializer_list<const SecretText*> secrets = {&shortOne, &longOne, &copied,
                                                            &assigned};
  for (const SecretText* secret : secrets) {
    ASSERT_FALSE(secret->Reveal().empty());
    const std::string flags = MappingFlags(secret->Reveal().data());
    EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
  }
  EXPECT_EQ(std::string_view(copied.Reveal()), "s3cret");
  EXPECT_EQ(assigned.Reveal().size(), 5000u);
  EXPECT_STREQ(SecretText().Reveal().c_str(), "");
}

}  // namespace
