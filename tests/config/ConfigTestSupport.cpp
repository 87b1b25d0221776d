#include "config/ConfigTestSupport.h"

#include <atomic>
#include <fstream>
#include <memory>

#include <ExtensionInfo.h>
#include <gtest/gtest.h>

#include "support/FakeComObject.h"
#include "support/TestProcess.h"

namespace config_test {

namespace {

// Global because COM creates the managers through the factory and the registration object never
// sees them. Atomic because COM is initialised as multithreaded, so objects may come and go on
// different threads.
std::atomic<int> liveManagers{0};
std::atomic<int> createdManagers{0};

// The stand-in manager: answers the two folder queries, nothing else.
class FakeExtensionManager final : public extinfo::test::FakeComObject<IExtensionManager> {
 public:
  explicit FakeExtensionManager(const ManagerFolders& folders) : folders(folders) {
    ++liveManagers;
    ++createdManagers;
  }
  ~FakeExtensionManager() override { --liveManagers; }

  HRESULT STDMETHODCALLTYPE GetExtensionInstalled(ULONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionName(ULONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionGuid(ULONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddUnitActiveXXmlCapsString(ULONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUnitManufacturerProductMapXmlString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDiscoveryGuid(ULONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFWUEGuid(ULONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMaxInstance(ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateExtension(ULONG, BSTR*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteExtension(ULONG, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionInstanceGuidList(ULONG, BYTE**, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionInstanceData(ULONG, BSTR, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionTypeList(BYTE**, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EncryptPassword(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionsDependencyInfo(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Shutdown() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCameraPath(BSTR* pbstrPath) override {
    return Answer(pbstrPath, folders.cameraFolder, folders.cameraResult);
  }
  HRESULT STDMETHODCALLTYPE GetExtensionsPath(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGenericPlusDriversPath(BSTR* pbstrPath) override {
    return Answer(pbstrPath, folders.driversFolder, folders.driversResult);
  }

 private:
  // A null output pointer is reported first, even when a failure is configured. A configured
  // failure leaves the output untouched. An empty folder yields S_OK with a null BSTR, and any
  // other folder a new BSTR that the caller frees.
  static HRESULT Answer(BSTR* out, const std::u16string& folder, HRESULT result) {
    if (out == nullptr) return E_INVALIDARG;
    if (FAILED(result)) return result;
    *out = folder.empty() ? nullptr : SysAllocString(folder.c_str());
    return S_OK;
  }

  ManagerFolders folders;
};

class FakeManagerFactory final : public extinfo::test::FakeComObject<IClassFactory> {
 public:
  explicit FakeManagerFactory(const ManagerFolders& folders) : folders(folders) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* manager = new FakeExtensionManager(folders);
    manager->AddRef();
    const HRESULT hr = manager->QueryInterface(riid, ppvObject);
    manager->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ManagerFolders folders;
};

}  // namespace

std::u16string Text(const TStringEx& text) { return std::u16string(text.c_str()); }

// Joins a whole list into one string, so a single comparison checks content, number and order:
// a.xml and b.xml become a.xml|b.xml.
std::u16string Text(const TStringExList& paths, std::u16string_view separator) {
  std::u16string joined;
  for (const TStringEx& path : paths) {
    if (!joined.empty()) joined += separator;
    joined += path.c_str();
  }
  return joined;
}

std::string Narrow(const TStringEx& path) { return FileNameToNative(path.c_str()); }

TStringEx Wide(const std::string& path) {
  const std::u16string text = FileNameFromNative(path);
  return TStringEx(text.c_str(), static_cast<int>(text.size()));
}

TStringEx DataPath(const char* relative) { return Wide(std::string(EXTINFO_CONFIG_TEST_DATA "/") + relative); }

TStringEx ScratchFolder(const std::string& hint) {
  // The trailing separator is required by PathIn, which adds none of its own.
  return TStringEx::AddTrailingSeparator(Wide(extinfo::test::MakeTempSubfolder(hint)));
}

TStringEx PathIn(const TStringEx& folder, const char16_t* name) {
  // Plain concatenation: "/tmp/t/" and "a.xml" give "/tmp/t/a.xml", so the folder must already end
  // with a separator.
  TStringEx path = folder;
  path += name;
  return path;
}

void WriteBytes(const TStringEx& path, std::string_view bytes) {
  // Binary mode keeps line breaks from being translated, so the file holds exactly the given
  // bytes. An existing file is emptied first.
  std::ofstream file(Narrow(path), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TStringExList RelativeTo(const TStringEx& folder, const TStringExList& paths) {
  TStringExList relative;
  const int length = folder.GetLength();
  for (const TStringEx& path : paths) {
    // With folder "/d/" of length 3, the path "/d/a/b.xml" of length 10 becomes Mid(3, 7),
    // "a/b.xml". A path outside the folder stays whole, so it stands out in the comparison.
    TStringEx cut = path.StartsWith(folder.c_str()) ? path.Mid(length, path.GetLength() - length) : path;
    cut.ReplaceChar(kPathSeparator[0], u'/');
    relative.push_back(cut);
  }
  return relative;
}

void ExpectTable(const TXmlConfigTag* tags, int count, const std::vector<TagRow>& expected) {
  // Stops here if the sizes differ, because the loop uses one index for both tables. ASSERT leaves
  // only this function; the calling test continues.
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  for (int row = 0; row < count; ++row) {
    EXPECT_EQ(tags[row].id, expected[row].id) << "row " << row;
    EXPECT_EQ(tags[row].type, expected[row].type) << "row " << row;
    // The default must be stored in the type that the row declares, not merely in one that would
    // print the same.
    EXPECT_EQ(tags[row].defaultValue.GetType(), expected[row].type) << "row " << row;
    EXPECT_EQ(Text(tags[row].name), expected[row].name) << "row " << row;
    EXPECT_FALSE(tags[row].omitIfDefault) << "row " << row;
  }
}

ScopedManagerRegistration::ScopedManagerRegistration(const ManagerFolders& folders)
    : createdBefore(createdManagers.load()) {
  // S_FALSE, meaning COM was already initialised on this thread, counts as success and also needs
  // a matching CoUninitialize. A real failure must not be balanced, so the outcome is remembered.
  comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  auto* factory = new FakeManagerFactory(folders);
  // Our own reference keeps the factory alive through the registration. On success COM holds
  // another one until the revocation. On failure the Release below is the last and deletes the
  // factory.
  factory->AddRef();
  if (FAILED(CoRegisterClassObject(CLSID_ExtensionManager, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie)))
    cookie = 0;
  factory->Release();
}

ScopedManagerRegistration::~ScopedManagerRegistration() {
  // Revoked before COM is shut down, since the call needs an initialised COM. Both steps run only
  // if their counterpart in the constructor succeeded.
  if (cookie != 0) CoRevokeClassObject(cookie);
  if (comInitialised) CoUninitialize();
}

int ScopedManagerRegistration::LiveManagers() { return liveManagers.load(); }
int ScopedManagerRegistration::CreatedManagers() const { return createdManagers.load() - createdBefore; }

}  // namespace config_test
