// The main of every test binary: gives the process a registry store and a folder of its own,
// so that test processes never see each other's registry or files.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestProcess.h"

int main(int argc, char** argv) {
  const std::string folder = extinfo::test::ProcessTempFolder();
  ::setenv("BREVANTA_REGISTRY", extinfo::test::ProcessRegistryFile().c_str(), 1);
  ::setenv("XDG_STATE_HOME", folder.c_str(), 1);

  testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();

  if (std::getenv("EXTINFO_KEEP_TEST_FOLDER") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return result;
}
