// The manager created directly (not through its module): the internal helpers-GUID query and its
// codes, the object it forwards to, and the folder of the module it is linked into.

#include "manager/ExtensionManager.h"


#include <filesystem>

#include <gtest/gtest.h>

// These tests run a manager against one catalogued type, 42, whose class is registered by the
// fixture itself. SetUp puts the class object and the registry entry in place before it creates
// the manager, so both exist whenever the manager looks for them. A query by type number then
// reaches CRecordingInfo, which notes the string it was given in a static member that the test
// reads afterwards. TearDown undoes the steps in reverse order.
EXTINFO_DEFINE_EMPTY_COM_MODULE()

namespace {

// {C0FFEE00-1234-4321-8000-00000000AB01}
constexpr CLSID kRecordingInfoClsid = {0xC0FFEE00, 0x1234, 0x4321, {0x80, 0, 0, 0, 0, 0, 0xAB, 0x01}};

// An information class that answers the helpers GUID with a fixed text and records the string
// it was handed.
class CRecordingInfo : public ComObjectRoot, public ComCoClass<CRecordingInfo, &kRecordingInfoClsid>, public IExtensionInfo {
 public:
  using InterfaceMap = ComInterfaceMap<IExtensionInfo>;

  // Static because the tests hold no pointer to the instance that answers. It keeps an address for
  // comparison only: the string behind it is freed in the same call that records it.
  static inline BSTR lastHandedIn = nullptr;

  HRESULT STDMETHODCALLTYPE GetExtensionInstalled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetManufacturerName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionGuid(BSTR*) override { return E_NOTIMPL; }
  // Treats the argument as an in/out string: the caller's text is freed here and a new one takes
  // its place, which the caller must free. The address is noted first, since *guid is overwritten.
  // S_FALSE is a success code other than S_OK, so a manager that replaced the result with plain
  // S_OK would be noticed.
  HRESULT STDMETHODCALLTYPE GetExtensionHelpersGuid(BSTR* guid) override {
    lastHandedIn = *guid;
    SysFreeString(*guid);
    *guid = SysAllocString(u"{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}");
    return S_FALSE;  // passed on unchanged
  }
  HRESULT STDMETHODCALLTYPE GetUnitSpecificationsXmlPathString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddUnitActiveXXmlCapsString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDiscoveryGuid(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFWUEGuid(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMaxInstance(ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtensionDependencyInfo(BSTR*) override { return E_NOTIMPL; }
};

// Returns void because ASSERT_EQ needs that; a failed check leaves only this function.
void WriteCatalogueEntry(const char16_t* subkey, const char16_t* clsid) {
  const std::u16string path = std::u16string(u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7\\") + subkey;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string text(clsid);
  // The size is in bytes and counts the terminator: a CLSID text of 38 characters gives (38 + 1) *
  // 2 = 78.
  ASSERT_EQ(RegSetValueExW(key, u"ExtensionInfoCLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class ManagerOnItsOwn : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ComPtr<IUnknown> factory;
    ASSERT_EQ(com_detail::CreateClassObject<ComClassFactory<CRecordingInfo>>(IID_IUnknown, factory.PutVoid()), S_OK);
    // The registration holds its own reference to the factory, so the local pointer may go at the
    // end of SetUp.
    ASSERT_EQ(CoRegisterClassObject(kRecordingInfoClsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    WriteCatalogueEntry(u"Type42", u"{C0FFEE00-1234-4321-8000-00000000AB01}");
    ASSERT_EQ(ComObject<CExtensionManager>::CreateInstance(&manager), S_OK);
    // This is the reference that TearDown gives back.
    manager->AddRef();
  }
  // Runs even when an ASSERT ended SetUp early, hence the null check. The manager goes first
  // because it may still hold objects of the class, and these must be released before COM is
  // closed.
  void TearDown() override {
    if (manager != nullptr) manager->Release();
    CoRevokeClassObject(cookie);
    CoUninitialize();
  }

  DWORD cookie = 0;
  ComObject<CExtensionManager>* manager = nullptr;
};

TEST_F(ManagerOnItsOwn, TheHelpersGuidIsForwardedWithTheObjectsResult) {
  BSTR mine = SysAllocString(u"handed over");
  // A second variable, because the call overwrites guid while mine keeps the original address.
  BSTR guid = mine;
  EXPECT_EQ(manager->GetExtensionHelpersGuid(42, &guid), S_FALSE);
  EXPECT_EQ(CRecordingInfo::lastHandedIn, mine);  // the caller's string reaches the object unchanged
  EXPECT_EQ(std::u16string(guid), u"{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}");
  // Frees the replacement only; the object already freed the string that was handed over.
  SysFreeString(guid);
}

TEST_F(ManagerOnItsOwn, TheHelpersGuidOfANullPointerOrUnknownTypeIsInvalidArgument) {
  BSTR guid = nullptr;
  EXPECT_EQ(manager->GetExtensionHelpersGuid(42, nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionHelpersGuid(43, &guid), E_INVALIDARG);
  EXPECT_EQ(manager->GetExtensionHelpersGuid(43, nullptr), E_INVALIDARG);
  EXPECT_EQ(guid, nullptr);
  // Type 42 was valid until here, so the same code afterwards shows that Shutdown makes the
  // manager forget it.
  ASSERT_EQ(manager->Shutdown(), S_OK);
  EXPECT_EQ(manager->GetExtensionHelpersGuid(42, &guid), E_INVALIDARG);
}

TEST_F(ManagerOnItsOwn, FindsTheObjectOfATypeAndNothingForOthers) {
  ComPtr<IExtensionInfo> found = manager->FindExtensionInfo(42);
  EXPECT_TRUE(found);
  EXPECT_FALSE(manager->FindExtensionInfo(41));
  // The largest 32-bit number, which would be -1 as an int, must not match anything either.
  EXPECT_FALSE(manager->FindExtensionInfo(0xFFFFFFFFu));
  EXPECT_EQ(manager->GetTypeList(), (TBaseTypeList<int>{42}));
}

// The folders derive from the module the manager is linked into: here, this program.
TEST_F(ManagerOnItsOwn, TheExtensionsFolderIsTheFolderOfTheLinkingModule) {
  BSTR folder = nullptr;
  ASSERT_EQ(manager->GetExtensionsPath(&folder), S_OK);
  ASSERT_NE(folder, nullptr);
#if defined(_WIN32)
  // The system's own name of this program, its folder with the separator.
  WCHAR program[4096] = {};
  // The returned length excludes the terminator, so it serves directly as the string's length.
  const std::u16string path(program, GetModuleFileNameW(nullptr, program, 4096));
  // The + 1 keeps the separator: in C:\t\a.exe the last one is at index 4, and the first 5
  // characters are C:\t\.
  const std::string expected = FileNameToNative(path.substr(0, path.find_last_of(u"\\/") + 1));
#else
  // parent_path() drops the trailing separator, so it is put back to match the folder the manager
  // returns.
  const std::string expected = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
#endif
  EXPECT_EQ(FileNameToNative(std::u16string_view(folder, SysStringLen(folder))), expected);
  SysFreeString(folder);
}

}  // namespace
