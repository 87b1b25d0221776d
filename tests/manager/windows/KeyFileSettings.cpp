#include "KeyFileSettings.h"

#include <iterator>

#include "manager/PasswordEncryptionManager.h"
#include "platform/Platform.h"

namespace extinfo::test {

namespace {

bool SetOrDelete(HKEY key, const char16_t* name, const std::string& path) {
  if (path.empty()) {
    const LONG result = RegDeleteValueW(key, name);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
  }
  // The paths are ASCII: the build folder's.
  const std::u16string text(path.begin(), path.end());
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

// The installation key and the keys above it that a test may have to make, deepest last.
constexpr const char16_t* kSettingsKeyChain[] = {u"SOFTWARE\\Veltrix", u"SOFTWARE\\Veltrix\\ExtensionDLL",
                                                 TPasswordEncryptionManager::SettingsKeyPath};

}  // namespace

ScopedKeyFileSettings::ScopedKeyFileSettings() {
  for (const char16_t* path : kSettingsKeyChain) {
    HKEY existing = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
      RegCloseKey(existing);
      ++keysThatWereThere;
    } else {
      break;
    }
  }
}

ScopedKeyFileSettings::~ScopedKeyFileSettings() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TPasswordEncryptionManager::SettingsKeyPath, 0, KEY_ALL_ACCESS, &key) ==
      ERROR_SUCCESS) {
    RegDeleteValueW(key, TPasswordEncryptionManager::PrivateKeyFileValue);
    RegDeleteValueW(key, TPasswordEncryptionManager::PublicKeyFileValue);
    RegCloseKey(key);
  }
  // Only the keys this object made, deepest first, each only while it has no subkeys
  // (RegDeleteKeyW leaves such a key alone): a registration of the module may own them.
  constexpr int chain = static_cast<int>(std::size(kSettingsKeyChain));
  for (int i = chain - 1; i >= keysThatWereThere; --i)
    if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSettingsKeyChain[i]) != ERROR_SUCCESS) break;
}

bool ScopedKeyFileSettings::Set(const std::string& privateKeyFile, const std::string& publicKeyFile) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, TPasswordEncryptionManager::SettingsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool privateSet = SetOrDelete(key, TPasswordEncryptionManager::PrivateKeyFileValue, privateKeyFile);
  const bool publicSet = SetOrDelete(key, TPasswordEncryptionManager::PublicKeyFileValue, publicKeyFile);
  RegCloseKey(key);
  return privateSet && publicSet;
}

}  // namespace extinfo::test
