/*
 * Builds key folder paths from the environment, read anew at each call, and reads text files
 * through ReadBytes; an empty result fails the test but is still returned.
 */
#include "TestKeys.h"

#include <cstdlib>

#include <gtest/gtest.h>


namespace extinfo::test {

std::string KeyFolder(int bits) {
  const char* folder = std::getenv("EXTINFO_TEST_KEYS");
  // A variable set to empty text counts as unset.
  const std::string base = folder != nullptr && *folder != 0 ? folder : EXTINFO_TEST_KEYS_DEFAULT;
  return base + "/keys" + std::to_string(bits) + "/";
}

std::string ReadText(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadBytes(path);
  EXPECT_FALSE(bytes.empty()) << path << " (made by scripts/windows/make-test-keys.sh)";
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace extinfo::test
