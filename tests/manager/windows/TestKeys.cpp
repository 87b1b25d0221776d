#include "TestKeys.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>


namespace extinfo::test {

std::string KeyFolder(int bits) {
  const char* folder = std::getenv("EXTINFO_TEST_KEYS");
  const std::string base = folder != nullptr && *folder != 0 ? folder : EXTINFO_TEST_KEYS_DEFAULT;
  return base + "/keys" + std::to_string(bits) + "/";
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path << " (made by scripts/windows/make-test-keys.sh)";
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> FromHex(const std::u16string& text) {
  auto digit = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'A' + 10; };
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(digit(text[i]) * 16 + digit(text[i + 1])));
  return bytes;
}

std::vector<unsigned char> PlainBytes(const std::u16string& password) {
  std::vector<unsigned char> bytes;
  for (char16_t unit : password) {
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace extinfo::test
