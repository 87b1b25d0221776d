#pragma once
// What the COM tests share: a COM-initialised scope, a dump of the registry to compare before
// and after, and the classes of the test executable's own module.

#include <atomic>
#include <optional>
#include <set>
#include <string>

#include "platform/Platform.h"
#include "support/RegistryRead.h"
#include "support/Utf8.h"

namespace comtest {

// CoInitializeEx for the life of the scope.
class ComScope {
 public:
  explicit ComScope(DWORD model = COINIT_MULTITHREADED) : result_(CoInitializeEx(nullptr, model)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

using extinfo::test::KeyExists;
using extinfo::test::RegistrySnapshot;
using extinfo::test::SnapshotDifference;

using extinfo::test::Utf8;

// The REG_SZ value (name null for the default value) of root\path into `value`; false when absent.
inline bool ReadString(HKEY root, const std::u16string& path, const char16_t* name, std::u16string& value) {
  const std::optional<std::u16string> read = extinfo::test::ReadString(root, path, name != nullptr ? name : u"");
  if (read) value = *read;
  return read.has_value();
}
// Creates root\path and, when name is given, sets that REG_SZ value.
void WriteString(HKEY root, const char16_t* path, const char16_t* name, const char16_t* value);

// HKCR\CLSID\{clsid}\InprocServer32 = path.
void RegisterInprocServer(REFCLSID clsid, const std::u16string& path);

std::u16string Wide(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Interfaces and classes of the test executable's module (its object map is in the helper).

// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E60}
inline constexpr IID IID_ITestWidget = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x60}};
// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E61}
inline constexpr IID IID_ITestGadget = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x61}};
// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E70}
inline constexpr CLSID CLSID_TestWidget = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x70}};
// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E71}
inline constexpr CLSID CLSID_TestSingleton = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x71}};
// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E72}
inline constexpr CLSID CLSID_TestFailingSingleton = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x72}};
// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E73}
inline constexpr CLSID CLSID_TestLoner = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x73}};
// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E76}
inline constexpr CLSID CLSID_TestReentrantSingleton = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x76}};
// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E75}: its registry script does not parse.
inline constexpr CLSID CLSID_TestBrokenScript = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x75}};
// {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E74}: in no object map.
inline constexpr CLSID CLSID_TestUnknownClass = {0x9A1F0C52, 0x3D1B, 0x4E0A, {0x9D, 0x55, 0x1C, 0x2B, 0x3A, 0x4D, 0x5E, 0x74}};

struct ITestWidget : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* pValue) = 0;

 protected:
  ~ITestWidget() = default;
};
struct ITestGadget : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Ping() = 0;

 protected:
  ~ITestGadget() = default;
};

}  // namespace comtest

EXTINFO_INTERFACE_IID(comtest::ITestWidget, comtest::IID_ITestWidget);
EXTINFO_INTERFACE_IID(comtest::ITestGadget, comtest::IID_ITestGadget);

namespace comtest {

// A minimal outer object: it keeps the inner unknown of an aggregated object and hands out the
// inner's interfaces for anything it does not answer itself.
class OuterObject final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (!inner) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the stack

  std::atomic<ULONG> references{1};
  ComPtr<IUnknown> inner;
};

// Counts constructions and destructions of the test classes.
struct Counters {
  static inline std::atomic<int> constructed{0};
  static inline std::atomic<int> destroyed{0};
  static inline std::atomic<int> finalReleases{0};
};

// Two interfaces, aggregatable; value 42.
class CTestWidget : public ComObjectRoot, public ComCoClass<CTestWidget, &CLSID_TestWidget>, public ITestWidget,
                    public ITestGadget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget, ITestGadget>;
  static std::u16string_view RegistryScript();

  CTestWidget() { ++Counters::constructed; }
  virtual ~CTestWidget() { ++Counters::destroyed; }
  void FinalRelease() { ++Counters::finalReleases; }

  HRESULT STDMETHODCALLTYPE GetValue(LONG* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    *pValue = 42;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Ping() override { return S_OK; }
};

// Served by a singleton factory; construction is slow so that racing first requests overlap.
class CTestSingleton : public ComObjectRoot, public ComCoClass<CTestSingleton, &CLSID_TestSingleton>,
                       public ITestWidget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget>;
  using ClassFactory = ComClassFactorySingleton<CTestSingleton>;
  static std::u16string_view RegistryScript();
  static inline std::atomic<int> constructions{0};

  CTestSingleton();
  virtual ~CTestSingleton() = default;
  HRESULT STDMETHODCALLTYPE GetValue(LONG* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    *pValue = 7;
    return S_OK;
  }
};

// A singleton whose creation fails in FinalConstruct.
class CTestFailingSingleton : public ComObjectRoot,
                              public ComCoClass<CTestFailingSingleton, &CLSID_TestFailingSingleton>,
                              public ITestWidget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget>;
  using ClassFactory = ComClassFactorySingleton<CTestFailingSingleton>;
  static std::u16string_view RegistryScript();
  static inline std::atomic<int> attempts{0};
  static constexpr HRESULT kFailure = E_ACCESSDENIED;

  virtual ~CTestFailingSingleton() = default;
  HRESULT FinalConstruct() {
    ++attempts;
    return kFailure;
  }
  HRESULT STDMETHODCALLTYPE GetValue(LONG*) override { return E_UNEXPECTED; }
};

// A singleton whose construction asks its own class object for the singleton again, as a class
// created while the object is being built might; it keeps the answer of that inner request.
class CTestReentrantSingleton : public ComObjectRoot,
                                public ComCoClass<CTestReentrantSingleton, &CLSID_TestReentrantSingleton>,
                                public ITestWidget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget>;
  using ClassFactory = ComClassFactorySingleton<CTestReentrantSingleton>;
  static std::u16string_view RegistryScript();
  static inline std::atomic<int> constructions{0};
  static inline HRESULT innerResult = S_OK;
  static inline void* innerObject = nullptr;

  virtual ~CTestReentrantSingleton() = default;
  HRESULT FinalConstruct();
  HRESULT STDMETHODCALLTYPE GetValue(LONG* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    *pValue = 9;
    return S_OK;
  }
};

// Refuses aggregation.
class CTestLoner : public ComObjectRoot, public ComCoClass<CTestLoner, &CLSID_TestLoner>, public ITestWidget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget>;
  static constexpr bool kAggregatable = false;
  static std::u16string_view RegistryScript();

  virtual ~CTestLoner() = default;
  HRESULT STDMETHODCALLTYPE GetValue(LONG* pValue) override {
    if (pValue == nullptr) return E_POINTER;
    *pValue = 1;
    return S_OK;
  }
};

// Its registry script is malformed, so module registration stops at it. It comes after
// CTestWidget and before the singletons in the object map.
class CTestBrokenScript : public ComObjectRoot, public ComCoClass<CTestBrokenScript, &CLSID_TestBrokenScript>,
                          public ITestWidget {
 public:
  using InterfaceMap = ComInterfaceMap<ITestWidget>;
  static std::u16string_view RegistryScript() { return u"HKCR { NoRemove CLSID { 'unterminated } }"; }
  virtual ~CTestBrokenScript() = default;
  HRESULT STDMETHODCALLTYPE GetValue(LONG*) override { return E_NOTIMPL; }
};

}  // namespace comtest
