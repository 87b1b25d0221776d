#include "TestKeys.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "manager/PasswordEncryptionManager.h"
#include "platform/Platform.h"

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

namespace {

void SetOrDelete(HKEY key, const char16_t* name, const std::string& path) {
  if (path.empty()) {
    RegDeleteValueW(key, name);
    return;
  }
  // The paths are ASCII: the build folder's.
  const std::u16string text(path.begin(), path.end());
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
}

}  // namespace

// The installation key and the keys above it that a test may have to make, deepest last.
constexpr const char16_t* kSettingsKeyChain[] = {u"SOFTWARE\\Veltrix", u"SOFTWARE\\Veltrix\\ExtensionDLL",
                                                 TPasswordEncryptionManager::SettingsKeyPath};

ScopedKeyFileSettings::ScopedKeyFileSettings(const std::string& privateKeyFile, const std::string& publicKeyFile) {
  for (const char16_t* path : kSettingsKeyChain) {
    HKEY existing = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
      RegCloseKey(existing);
      ++keysThatWereThere;
    } else {
      break;
    }
  }
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TPasswordEncryptionManager::SettingsKeyPath, 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (key != nullptr) RegCloseKey(key);
  Set(privateKeyFile, publicKeyFile);
}

ScopedKeyFileSettings::~ScopedKeyFileSettings() {
  Set("", "");
  // Only the keys this object made, deepest first, each only while it has no subkeys
  // (RegDeleteKeyW leaves such a key alone): a registration of the module may own them.
  constexpr int chain = static_cast<int>(std::size(kSettingsKeyChain));
  for (int i = chain - 1; i >= keysThatWereThere; --i)
    if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSettingsKeyChain[i]) != ERROR_SUCCESS) break;
}

void ScopedKeyFileSettings::Set(const std::string& privateKeyFile, const std::string& publicKeyFile) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TPasswordEncryptionManager::SettingsKeyPath, 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  SetOrDelete(key, TPasswordEncryptionManager::PrivateKeyFileValue, privateKeyFile);
  SetOrDelete(key, TPasswordEncryptionManager::PublicKeyFileValue, publicKeyFile);
  RegCloseKey(key);
}

}  // namespace extinfo::test
