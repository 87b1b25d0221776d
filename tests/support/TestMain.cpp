// The main of every test binary: gives the process a folder of its own and every test case a
// registry store of its own, so that neither test processes nor the cases of one process see
// each other's registry or files.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/RegistryStorePerCase.h"
#include "support/TestProcess.h"

int main(int argc, char** argv) {
  const std::string folder = extinfo::test::ProcessTempFolder();
  ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
  // Code that runs before the first case (test discovery, static set-up) has a store as well.
  extinfo::test::UseFreshRegistryStore();

  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new extinfo::test::RegistryStorePerCase);
  const int result = RUN_ALL_TESTS();

  if (std::getenv("EXTINFO_KEEP_TEST_FOLDER") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return result;
}
