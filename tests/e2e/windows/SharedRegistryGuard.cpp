#include "SharedRegistryGuard.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "support/ChildProcess.h"

namespace e2e {
namespace {

constexpr const char16_t* kProductKey = u"SOFTWARE\\Veltrix";

bool registrationChanged = false;
// Set by the first case: a peer process works on its starter's registry, which the starter
// puts back.
bool inPeerProcess = false;

// A key with everything below it; values and subkeys sorted by name, so that two copies
// compare whatever order the registry enumerated them in.
struct KeyCopy {
  std::vector<extinfo::test::RegistryValue> values;
  std::vector<std::pair<std::u16string, KeyCopy>> subkeys;

  friend bool operator==(const KeyCopy&, const KeyCopy&) = default;
};

KeyCopy Copy(HKEY key) {
  KeyCopy copy;
  copy.values = extinfo::test::ValuesOf(key);
  std::sort(copy.values.begin(), copy.values.end());
  for (std::u16string& name : extinfo::test::SubkeyNamesOf(key)) copy.subkeys.emplace_back(std::move(name), KeyCopy{});
  std::sort(copy.subkeys.begin(), copy.subkeys.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, sub] : copy.subkeys) {
    const UniqueHKey child = extinfo::test::OpenForReading(key, name);
    if (child) sub = Copy(child.get());
  }
  return copy;
}

std::optional<KeyCopy> CopyOf(HKEY root, const std::u16string& path) {
  const UniqueHKey key = extinfo::test::OpenForReading(root, path);
  if (!key) return std::nullopt;
  return Copy(key.get());
}

bool Write(HKEY root, const std::u16string& path, const KeyCopy& copy) {
  UniqueHKey key;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return false;
  bool written = true;
  for (const extinfo::test::RegistryValue& value : copy.values)
    written &= RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.data.data(),
                              static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
  for (const auto& [name, sub] : copy.subkeys) written &= Write(key.get(), name, sub);
  return written;
}

// A module whose registration is put back, told by one class it registers.
struct Registration {
  std::string (*modulePath)();
  const char16_t* serverKey;  // CLSID\{...}\InprocServer32 of that class
  std::optional<std::u16string> server;  // the file registered before, if any
};

bool Restore(const std::optional<KeyCopy>& product, const std::string& what) {
  if (CopyOf(HKEY_LOCAL_MACHINE, kProductKey) == product) return true;
  const LONG deleted = RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProductKey);
  const bool restored = (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) &&
                        (!product || Write(HKEY_LOCAL_MACHINE, kProductKey, *product));
  if (restored && CopyOf(HKEY_LOCAL_MACHINE, kProductKey) == product) return true;
  ADD_FAILURE() << what << ": the product's registry keys could not be put back as they were found";
  return false;
}

// The product's keys, per case: each case starts on the keys the one before it found.
class ProductKeysPerCase : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    inPeerProcess = extinfo::test::IsPeerProcess();
    if (!inPeerProcess) product_ = CopyOf(HKEY_LOCAL_MACHINE, kProductKey);
  }
  void OnTestEnd(const testing::TestInfo& info) override {
    if (!inPeerProcess) Restore(product_, std::string(info.test_suite_name()) + "." + info.name());
  }

 private:
  std::optional<KeyCopy> product_;
};

// The class registrations, per process: every case registers what it needs itself (as each
// case of the Linux build does in its own store), so within one process a registration may
// carry over; the registry regsvr32 left is restored when the process ends. Registering costs
// Wine about a second per module, which is why this is not done after every case.
class RegistrationsPerProcess : public testing::Environment {
 public:
  void SetUp() override {
    product_ = CopyOf(HKEY_LOCAL_MACHINE, kProductKey);
    for (Registration& r : registrations_) r.server = ReadString(HKEY_CLASSES_ROOT, r.serverKey, u"");
  }

  void TearDown() override {
    if (inPeerProcess || !registrationChanged) return;
    for (const Registration& r : registrations_) {
      // A module registered again from the same file left what it found.
      if (ReadString(HKEY_CLASSES_ROOT, r.serverKey, u"") == r.server) continue;
      // Removal goes through the built file: its scripts name the same keys as any copy's.
      const HRESULT hr = r.server ? CallModuleEntry(U8(*r.server), "DllRegisterServer")
                                  : CallModuleEntry(r.modulePath(), "DllUnregisterServer");
      if (FAILED(hr) || ReadString(HKEY_CLASSES_ROOT, r.serverKey, u"") != r.server)
        ADD_FAILURE() << "the registration of " << r.modulePath() << " could not be put back (" << std::hex << hr
                      << ")";
    }
    // Registering writes the catalogue: the product's keys once more as the process found them.
    Restore(product_, "the test process");
  }

 private:
  std::optional<KeyCopy> product_;
  Registration registrations_[3] = {
      {&BuiltModulePath, u"CLSID\\{71B156AB-6A14-413A-A7EC-2A4113998C13}\\InprocServer32", {}},
      // The helpers class of type 1 (Verint), one of those the helpers component registers.
      {&HelpersComponentPath, u"CLSID\\{2B74A3C5-6561-473C-B682-AC5A8D64444B}\\InprocServer32", {}},
      {&DriverComponentPath, u"CLSID\\{E785149C-48F9-4DD3-94A2-D0609E9D8AE4}\\InprocServer32", {}},
  };
};

// Installed before main runs, so that every case of the binary has them.
const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ProductKeysPerCase);
  testing::AddGlobalTestEnvironment(new RegistrationsPerProcess);
  return true;
}();

}  // namespace

void NoteRegistrationChange() { registrationChanged = true; }

}  // namespace e2e
