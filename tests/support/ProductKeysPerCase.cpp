#include "support/ProductKeysPerCase.h"

#include <algorithm>

#include "support/ChildProcess.h"

namespace extinfo::test {
namespace {

constexpr const char16_t* kProductKey = u"SOFTWARE\\Veltrix";

KeyCopy Copy(HKEY key) {
  KeyCopy copy;
  copy.values = ValuesOf(key);
  std::sort(copy.values.begin(), copy.values.end());
  for (std::u16string& name : SubkeyNamesOf(key)) copy.subkeys.emplace_back(std::move(name), KeyCopy{});
  std::sort(copy.subkeys.begin(), copy.subkeys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, sub] : copy.subkeys) {
    const UniqueHKey child = OpenForReading(key, name);
    if (child) sub = Copy(child.get());
  }
  return copy;
}

bool Write(HKEY root, const std::u16string& path, const KeyCopy& copy) {
  UniqueHKey key;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return false;
  bool written = true;
  for (const RegistryValue& value : copy.values)
    written &= RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.data.data(),
                              static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
  for (const auto& [name, sub] : copy.subkeys) written &= Write(key.get(), name, sub);
  return written;
}

}  // namespace

std::optional<KeyCopy> CopyOfProductKeys() {
  const UniqueHKey key = OpenForReading(HKEY_LOCAL_MACHINE, kProductKey);
  if (!key) return std::nullopt;
  return Copy(key.get());
}

bool RestoreProductKeys(const std::optional<KeyCopy>& product, const std::string& what) {
  if (CopyOfProductKeys() == product) return true;
  const LONG deleted = RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey);
  const bool restored = (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) &&
                        (!product || Write(HKEY_LOCAL_MACHINE, kProductKey, *product));
  if (restored && CopyOfProductKeys() == product) return true;
  ADD_FAILURE() << what << ": the product's registry keys could not be put back as they were found";
  return false;
}

void ProductKeysPerCase::OnTestStart(const testing::TestInfo&) {
  inPeerProcess_ = IsPeerProcess();
  if (!inPeerProcess_) product_ = CopyOfProductKeys();
}

void ProductKeysPerCase::OnTestEnd(const testing::TestInfo& info) {
  if (!inPeerProcess_) RestoreProductKeys(product_, std::string(info.test_suite_name()) + "." + info.name());
}

}  // namespace extinfo::test
