// The main of every test binary: gives the process a registry store and a folder of its own,
// so that test processes never see each other's registry or files.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestProcess.h"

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
  SetEnvironment("BREVANTA_REGISTRY", extinfo::test::ProcessRegistryFile());
  SetEnvironment("XDG_STATE_HOME", folder);

  testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();

  if (std::getenv("EXTINFO_KEEP_TEST_FOLDER") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return result;
}
