// The main of every test binary: gives the process a folder of its own and every test case a
// registry store of its own, so that neither test processes nor the cases of one process see
// each other's registry or files.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(_WIN32)
#include "support/ProductKeysPerCase.h"
#else
#include "support/RegistryStorePerCase.h"
#endif
#include "support/TestProcess.h"

// Read by the thread sanitizer's runtime at start-up (in other builds nothing calls it). The
// thread sanitizer does not model robust mutexes: after a thread ends holding a recursive one,
// the next owner's release looks to it like the release of a mutex it does not hold. The
// platform's mutex checks the owner itself before it unlocks.
extern "C" const char* __tsan_default_suppressions() { return "mutex:ReleaseMutex\n"; }

namespace {

void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  ::_putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = extinfo::test::ProcessTempFolder();
  SetEnvironment("XDG_STATE_HOME", folder);
#if !defined(_WIN32)
  // Code that runs before the first case (test discovery, static set-up) has a store as well.
  extinfo::test::UseFreshRegistryStore();
#endif

  testing::InitGoogleMock(&argc, argv);
#if defined(_WIN32)
  // The system's registry, shared by the whole job: each case leaves the product's keys as it
  // found them.
  testing::UnitTest::GetInstance()->listeners().Append(new extinfo::test::ProductKeysPerCase);
#else
  testing::UnitTest::GetInstance()->listeners().Append(new extinfo::test::RegistryStorePerCase);
#endif
  const int result = RUN_ALL_TESTS();

  if (std::getenv("EXTINFO_KEEP_TEST_FOLDER") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return result;
}
