#pragma once
// Small IExtensionInfo classes of the test process, registered with CoRegisterClassObject under
// CLSIDs of the test's choosing, so that hand-made catalogue entries name classes whose answers
// the test controls.

#include <atomic>
#include <string>

#include <ExtensionInfo.h>

namespace e2e {

struct FakeBehaviour {
  std::u16string name;                 // what GetExtensionName returns
  HRESULT fwueResult = S_OK;           // what GetFWUEGuid returns
  HRESULT dependencyResult = S_OK;     // what GetExtensionDependencyInfo returns
  std::u16string dependencyText;       // its text; empty gives a null BSTR
};

// What a fake answers about its installation (the manufacturer/product map asks it).
struct FakeInstallation {
  HRESULT installedResult = S_OK;         // what GetExtensionInstalled returns ...
  VARIANT_BOOL installed = VARIANT_TRUE;  // ... with this flag
  HRESULT maxInstanceResult = S_OK;       // what GetMaxInstance returns ...
  ULONG maxInstance = 3;                  // ... with this limit
  std::u16string specificationFile;       // GetUnitSpecificationsXmlPathString; empty gives null
};

// Objects of one fake class alive now (every class counts into the same counter).
int LiveFakeObjects();

// Registers a class factory for `clsid` making objects with `behaviour`, for the object's
// lifetime.
class FakeClassRegistration {
 public:
  FakeClassRegistration(const CLSID& clsid, FakeBehaviour behaviour, FakeInstallation installation = {});
  ~FakeClassRegistration();
  FakeClassRegistration(const FakeClassRegistration&) = delete;
  FakeClassRegistration& operator=(const FakeClassRegistration&) = delete;

 private:
  DWORD cookie_ = 0;
};

// Registers the module (for the manager's class) and empties its catalogue, so that the test
// writes catalogue entries of its own before the manager is created.
void UseEmptyCatalogue();
// A Type<N>-style subkey of the catalogue with the REG_SZ value ExtensionInfoCLSID.
void AddCatalogueEntry(const std::u16string& subkey, const std::u16string& clsidText);
// A CLSID made from a small number, for fake classes: {FA4E0000-0000-4000-8000-0000000000nn}.
GUID FakeClsid(BYTE number);

}  // namespace e2e
