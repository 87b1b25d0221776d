#include "SharedRegistryGuard.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "support/ChildProcess.h"
#include "support/ProductKeysPerCase.h"

namespace e2e {
namespace {

bool registrationChanged = false;
// Set by the first case: a peer process works on its starter's registry, which the starter
// puts back. (Told while a case runs: the process's own environment has no case.)
bool inPeerProcess = false;

class PeerProcessNote : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { inPeerProcess = extinfo::test::IsPeerProcess(); }
};

// A module whose registration is put back, told by one class it registers.
struct Registration {
  std::string (*modulePath)();
  const char16_t* serverKey;  // CLSID\{...}\InprocServer32 of that class
  std::optional<std::u16string> server;  // the file registered before, if any
};

// The class registrations, per process: every case registers what it needs itself (as each
// case of the Linux build does in its own store), so within one process a registration may
// carry over; the registry regsvr32 left is restored when the process ends. Registering costs
// Wine about a second per module, which is why this is not done after every case.
class RegistrationsPerProcess : public testing::Environment {
 public:
  void SetUp() override {
    product_ = extinfo::test::CopyOfProductKeys();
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
    extinfo::test::RestoreProductKeys(product_, "the test process");
  }

 private:
  std::optional<extinfo::test::KeyCopy> product_;
  Registration registrations_[3] = {
      {&BuiltModulePath, u"CLSID\\{71B156AB-6A14-413A-A7EC-2A4113998C13}\\InprocServer32", {}},
      // The helpers class of type 1 (Verint), one of those the helpers component registers.
      {&HelpersComponentPath, u"CLSID\\{2B74A3C5-6561-473C-B682-AC5A8D64444B}\\InprocServer32", {}},
      {&DriverComponentPath, u"CLSID\\{E785149C-48F9-4DD3-94A2-D0609E9D8AE4}\\InprocServer32", {}},
  };
};

// Installed before main runs, so that every case of the binary has them.
const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new PeerProcessNote);
  testing::AddGlobalTestEnvironment(new RegistrationsPerProcess);
  return true;
}();

}  // namespace

void NoteRegistrationChange() { registrationChanged = true; }

}  // namespace e2e
