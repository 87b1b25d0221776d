/*
 * Lets tests put scripted extension classes behind the manager without building a component. A
 * registration hands its behaviour and installation data to a class factory, which copies them
 * into each object it creates, and the objects answer from those copies. Registering a class only
 * makes it activatable; the manager finds it through a separate catalogue entry naming the same
 * CLSID. Both must therefore be in place before the manager is created, after the catalogue has
 * been emptied.
 */
#include "FakeExtensions.h"

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "support/FakeComObject.h"

namespace e2e {

namespace {

// Counts objects, not factories, so a test can see whether the manager released what it created.
// It is atomic because COM is initialised multithreaded here.
std::atomic<int> liveObjects{0};

// Empty text becomes a null BSTR with S_OK, which plays an object that succeeds but has nothing to
// say. The old target is not freed here.
HRESULT StoreText(const std::u16string& text, BSTR* target) {
  *target = text.empty() ? nullptr : SysAllocString(text.c_str());
  return S_OK;
}

class FakeExtensionInfo final : public extinfo::test::FakeComObject<IExtensionInfo> {
 public:
  FakeExtensionInfo(const FakeBehaviour& behaviour, const FakeInstallation& installation)
      : behaviour_(behaviour), installation_(installation) {
    ++liveObjects;
  }
  ~FakeExtensionInfo() override { --liveObjects; }

  HRESULT STDMETHODCALLTYPE GetExtensionInstalled(VARIANT_BOOL* installed) override {
    *installed = installation_.installed;
    return installation_.installedResult;
  }
  HRESULT STDMETHODCALLTYPE GetExtensionName(BSTR* name) override {
    // The argument is treated as in-out: the previous string is freed first, so callers must pass
    // null or a valid BSTR, not an uninitialised variable.
    SysFreeString(*name);
    return StoreText(behaviour_.name, name);
  }
  HRESULT STDMETHODCALLTYPE GetManufacturerName(BSTR* name) override {
    SysFreeString(*name);
    return StoreText(u"Fake", name);
  }
  HRESULT STDMETHODCALLTYPE GetExtensionGuid(BSTR* guid) override { return GuidOf(GUID_NULL, guid); }
  HRESULT STDMETHODCALLTYPE GetExtensionHelpersGuid(BSTR* guid) override { return GuidOf(GUID_NULL, guid); }
  HRESULT STDMETHODCALLTYPE GetUnitSpecificationsXmlPathString(BSTR* path) override {
    SysFreeString(*path);
    return StoreText(installation_.specificationFile, path);
  }
  HRESULT STDMETHODCALLTYPE GetAddUnitActiveXXmlCapsString(BSTR* caps) override {
    SysFreeString(*caps);
    return StoreText(u"<AddUnitActiveXXmlCaps/>", caps);
  }
  HRESULT STDMETHODCALLTYPE GetDiscoveryGuid(BSTR* guid) override { return GuidOf(GUID_NULL, guid); }
  HRESULT STDMETHODCALLTYPE GetFWUEGuid(BSTR* guid) override {
    const HRESULT hr = GuidOf(GUID_NULL, guid);
    // The GUID text is already stored when the scripted result is returned, so even E_POINTER
    // comes with a string, and the manager must go by the result.
    return SUCCEEDED(hr) ? behaviour_.fwueResult : hr;
  }
  HRESULT STDMETHODCALLTYPE GetMaxInstance(ULONG* limit) override {
    *limit = installation_.maxInstance;
    return installation_.maxInstanceResult;
  }
  HRESULT STDMETHODCALLTYPE GetExtensionDependencyInfo(BSTR* info) override {
    if (info == nullptr) return S_OK;
    // The text is stored even when the scripted result is a failure, so a test can check that the
    // manager drops it, as with "never shown".
    StoreText(behaviour_.dependencyText, info);
    return behaviour_.dependencyResult;
  }

 private:
  static HRESULT GuidOf(const GUID& guid, BSTR* target) {
    SysFreeString(*target);
    WCHAR text[64];
    StringFromGUID2(guid, text, 64);
    *target = SysAllocString(text);
    return S_OK;
  }

  FakeBehaviour behaviour_;
  FakeInstallation installation_;
};

class FakeClassFactory final : public extinfo::test::FakeComObject<IClassFactory> {
 public:
  FakeClassFactory(FakeBehaviour behaviour, FakeInstallation installation)
      : behaviour_(std::move(behaviour)), installation_(std::move(installation)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new FakeExtensionInfo(behaviour_, installation_);
    // This temporary reference keeps the object alive during QueryInterface. If the interface is
    // refused, the Release below destroys the object and the live count drops again; otherwise the
    // caller's reference is the one left.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  FakeBehaviour behaviour_;
  FakeInstallation installation_;
};

}  // namespace

int LiveFakeObjects() { return liveObjects.load(); }

FakeClassRegistration::FakeClassRegistration(const CLSID& clsid, FakeBehaviour behaviour,
                                             FakeInstallation installation) {
  auto* factory = new FakeClassFactory(std::move(behaviour), std::move(installation));
  factory->AddRef();
  // REGCLS_MULTIPLEUSE lets one factory serve repeated activations. The class stays available
  // until the cookie is revoked, so the registration must outlive the creation of the manager.
  const HRESULT hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
  factory->Release();  // the class table holds its own reference
  EXPECT_EQ(hr, S_OK);
}

FakeClassRegistration::~FakeClassRegistration() {
  // A zero cookie means there is no registration to revoke.
  if (cookie_ != 0) CoRevokeClassObject(cookie_);
}

void UseEmptyCatalogue() {
  // Registration comes first because the deletion then also clears whatever it wrote under the
  // catalogue key. Recreating the key leaves an empty catalogue, not a missing one.
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  DeleteTree(HKEY_LOCAL_MACHINE, kCatalogueKey);
  CreateKey(HKEY_LOCAL_MACHINE, kCatalogueKey);
}

void AddCatalogueEntry(const std::u16string& subkey, const std::u16string& clsidText) {
  WriteString(HKEY_LOCAL_MACHINE, std::u16string(kCatalogueKey) + u"\\" + subkey, u"ExtensionInfoCLSID", clsidText);
}

// The number is the last byte, so FakeClsid(10) reads {FA4E0000-0000-4000-8000-00000000000A};
// equal numbers name the same class.
GUID FakeClsid(BYTE number) { return GUID{0xFA4E0000, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, number}}; }

}  // namespace e2e
