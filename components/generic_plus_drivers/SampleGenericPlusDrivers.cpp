// SampleGenericPlusDrivers.so: the driver-information objects of the sample Generic Plus
// drivers. One answers IGenericPlusDriverInfo, one lacks it, one refuses to run.

#include "SampleGenericPlusDrivers.h"

#include <string>
#include <string_view>

#include "platform/ComObject.h"

// Some other interface a driver object of an older generation answered instead.
struct EXTINFO_EXPORT ISampleOutdatedDriver : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetVersion(ULONG* pdwVersion) = 0;

 protected:
  // Protected and not virtual, so code holding an interface pointer cannot delete the object
  // through it; its lifetime is ended through Release instead.
  ~ISampleOutdatedDriver() = default;
};
// {3F0B61A2-6C14-4C21-9D3B-7E2F5A8C1D40}
inline constexpr IID IID_ISampleOutdatedDriver = {
    0x3F0B61A2, 0x6C14, 0x4C21, {0x9D, 0x3B, 0x7E, 0x2F, 0x5A, 0x8C, 0x1D, 0x40}};
EXTINFO_INTERFACE_IID(ISampleOutdatedDriver, IID_ISampleOutdatedDriver);

namespace {

// The registration of one driver class: its CLSID key with the server and threading model.
std::u16string DriverScript(std::u16string_view clsid, std::u16string_view description) {
  // Both arguments go into the script unescaped. The identifier must come with its braces, since
  // it is the key name itself, and the description stands between single quotes, so a quote inside
  // it would end the string early and break the script.
  std::u16string script = u"HKCR\r\n{\r\n\tNoRemove CLSID\r\n\t{\r\n\t\tForceRemove ";
  script += clsid;
  script += u" = s '";
  script += description;
  script += u"'\r\n\t\t{\r\n\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n";
  script += u"\t\t\t\tval ThreadingModel = s 'Both'\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";
  return script;
}

// Building the script allocates, and this function is noexcept, so an exception that got past the
// catch would end the process. Whatever is thrown becomes E_OUTOFMEMORY.
HRESULT RunDriverScript(std::u16string_view clsid, std::u16string_view description, bool doRegister) noexcept {
  try {
    return ThisComModule().UpdateRegistryFromScript(DriverScript(clsid, description), doRegister);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Stores a copy of `text` into a (caller-owned) out-parameter.
HRESULT StoreText(const WCHAR* text, BSTR* target) {
  // A null target means the caller does not want this text. It counts as success, so GetDriverInfo
  // goes on to the next one.
  if (target == nullptr) return S_OK;
  *target = SysAllocString(text);
  return *target != nullptr ? S_OK : E_OUTOFMEMORY;
}

// What IGenericPlusDriverInfo::GetDriverInfo tells of a driver.
struct DriverInfo {
  const WCHAR* name;
  const WCHAR* version;
  const WCHAR* description;
};

HRESULT StoreDriverInfo(const DriverInfo& info, BSTR* name, BSTR* version, BSTR* description) {
  HRESULT hr = StoreText(info.name, name);
  if (SUCCEEDED(hr)) hr = StoreText(info.version, version);
  if (SUCCEEDED(hr)) hr = StoreText(info.description, description);
  return hr;
}

class CSampleAcmeDriverInfo : public ComObjectRoot,
                              public ComCoClass<CSampleAcmeDriverInfo, &CLSID_SampleAcmeDriverInfo>,
                              public IGenericPlusDriverInfo {
 public:
  using InterfaceMap = ComInterfaceMap<IGenericPlusDriverInfo>;

  static HRESULT UpdateRegistry(bool doRegister) noexcept {
    // The same GUID as CLSID_SampleAcmeDriverInfo, written as text. Change both together, or the
    // registry names an identifier the object map does not serve.
    return RunDriverScript(u"{e785149c-48f9-4dd3-94a2-d0609e9d8ae4}", u"Acme Driver Info", doRegister);
  }

  HRESULT STDMETHODCALLTYPE GetDriverInfo(BSTR* pbstrDriverName, BSTR* pbstrDriverVersion,
                                          BSTR* pbstrDriverDescription) override {
    return StoreDriverInfo({kSampleAcmeDriverName, kSampleAcmeDriverVersion, kSampleAcmeDriverDescription},
                           pbstrDriverName, pbstrDriverVersion, pbstrDriverDescription);
  }
};


// Its interface map lists only ISampleOutdatedDriver, so a query for IGenericPlusDriverInfo is
// refused although the object itself can be created.
class CSampleOutdatedDriverInfo : public ComObjectRoot,
                                  public ComCoClass<CSampleOutdatedDriverInfo, &CLSID_SampleOutdatedDriverInfo>,
                                  public ISampleOutdatedDriver {
 public:
  using InterfaceMap = ComInterfaceMap<ISampleOutdatedDriver>;

  static HRESULT UpdateRegistry(bool doRegister) noexcept {
    return RunDriverScript(u"{585609b1-98db-4fcc-a5a2-8eb097c22685}", u"Outdated Driver Info", doRegister);
  }

  HRESULT STDMETHODCALLTYPE GetVersion(ULONG* pdwVersion) override {
    if (pdwVersion == nullptr) return E_POINTER;
    *pdwVersion = 1;
    return S_OK;
  }
};

// Answers IGenericPlusDriverInfo, but its Run fails, so a caller that runs it first never asks.
class CSampleStoppedDriverInfo : public ComObjectRoot,
                                 public ComCoClass<CSampleStoppedDriverInfo, &CLSID_SampleStoppedDriverInfo>,
                                 public IGenericPlusDriverInfo,
                                 public IRunnableObject {
 public:
  using InterfaceMap = ComInterfaceMap<IGenericPlusDriverInfo, IRunnableObject>;

  static HRESULT UpdateRegistry(bool doRegister) noexcept {
    return RunDriverScript(u"{51128ae8-aee7-42e2-8d7c-c3f5e6c388a8}", u"Stopped Driver Info", doRegister);
  }

  HRESULT STDMETHODCALLTYPE GetDriverInfo(BSTR* pbstrDriverName, BSTR* pbstrDriverVersion,
                                          BSTR* pbstrDriverDescription) override {
    return StoreDriverInfo({u"Stopped Driver", u"0.0", u"never runs"}, pbstrDriverName, pbstrDriverVersion,
                           pbstrDriverDescription);
  }

  HRESULT STDMETHODCALLTYPE GetRunningClass(LPCLSID lpClsid) override {
    if (lpClsid == nullptr) return E_POINTER;
    *lpClsid = CLSID_SampleStoppedDriverInfo;
    return S_OK;
  }
  // No state is kept, so a repeated Run fails the same way and IsRunning stays FALSE.
  HRESULT STDMETHODCALLTYPE Run(LPBINDCTX /*pbc*/) override { return E_FAIL; }
  BOOL STDMETHODCALLTYPE IsRunning() override { return FALSE; }
  HRESULT STDMETHODCALLTYPE LockRunning(BOOL /*fLock*/, BOOL /*fLastUnlockCloses*/) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL /*fContained*/) override { return S_OK; }
};

// Answers IGenericPlusDriverInfo, but cannot tell anything about itself.
class CSampleSilentDriverInfo : public ComObjectRoot,
                                public ComCoClass<CSampleSilentDriverInfo, &CLSID_SampleSilentDriverInfo>,
                                public IGenericPlusDriverInfo {
 public:
  using InterfaceMap = ComInterfaceMap<IGenericPlusDriverInfo>;

  static HRESULT UpdateRegistry(bool doRegister) noexcept {
    return RunDriverScript(u"{e44425bf-e6b8-4925-93b2-100237f9594a}", u"Silent Driver Info", doRegister);
  }

  // Leaves the targets of the three pointers unwritten, not even set to null, so a caller must
  // initialise its BSTRs beforehand if it frees them after a failure.
  HRESULT STDMETHODCALLTYPE GetDriverInfo(BSTR* /*pbstrDriverName*/, BSTR* /*pbstrDriverVersion*/,
                                          BSTR* /*pbstrDriverDescription*/) override {
    return E_FAIL;
  }
};

// A class is served and registered by this module only if it has an entry here.
// CLSID_SampleMissingDriverInfo has none.
const ObjectMapEntry kObjectMap[] = {
    ObjectEntry<CSampleAcmeDriverInfo>(),
    ObjectEntry<CSampleOutdatedDriverInfo>(),
    ObjectEntry<CSampleStoppedDriverInfo>(),
    ObjectEntry<CSampleSilentDriverInfo>(),
};

}  // namespace

// The null stands where a type library description would go; this module has none.
EXTINFO_DEFINE_COM_MODULE(kObjectMap, nullptr)
EXTINFO_DEFINE_DLL_ENTRY_POINTS()
