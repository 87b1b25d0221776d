// SampleCalculator.so: one stand-alone class, CSampleCalculator.

#include "SampleComponents.h"

#include <string_view>

namespace {

// Adds two numbers and reports the path of its own module, keeping no data between calls. The
// object map makes the class creatable, and RegistryScript supplies the keys under which it is
// registered.
class CSampleCalculator : public ComObjectRoot,
                          public ComCoClass<CSampleCalculator, &CLSID_SampleCalculator>,
                          public ISampleCalculator {
 public:
  using InterfaceMap = ComInterfaceMap<ISampleCalculator>;
  static constexpr bool kAggregatable = false;

  static std::u16string_view RegistryScript() {
    // The ProgID key and the CLSID key refer to each other, so the GUID text must be the same in
    // both places.
    return uR"(HKCR
{
  ExtensionInfo.SampleCalculator.1 = s 'Sample Calculator Class'
  {
    CLSID = s '{a5aed814-8c5f-4c89-91b0-e2460be69e55}'
  }
  NoRemove CLSID
  {
    ForceRemove {a5aed814-8c5f-4c89-91b0-e2460be69e55} = s 'Sample Calculator Class'
    {
      ProgID = s 'ExtensionInfo.SampleCalculator.1'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
    }
  }
}
HKLM
{
  NoRemove Software
  {
    NoRemove Veltrix
    {
      NoRemove ExtensionInfoSamples
      {
        NoRemove Calculator
        {
          val Installed = d '1'
        }
      }
    }
  }
})";
  }

  // Signed overflow is undefined in C++, so the sum is formed unsigned: 2147483647 + 1 gives
  // 0x80000000, returned as -2147483648 with S_OK.
  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* pSum) override {
    if (pSum == nullptr) return E_POINTER;
    *pSum = static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b));  // wraps, never overflows
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetModulePath(BSTR* pbstrPath) override {
    if (pbstrPath == nullptr) return E_POINTER;
    *pbstrPath = nullptr;
    // Copying the path into a string may throw, and exceptions must not cross a COM call. The
    // result was set to null beforehand, so it is null on each failure from here on.
    try {
      const std::u16string path = ThisComModule().ModuleFileName();
      if (path.empty()) return E_FAIL;
      *pbstrPath = SysAllocString(path.c_str());
      return *pbstrPath != nullptr ? S_OK : E_OUTOFMEMORY;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
};

const ObjectMapEntry kObjectMap[] = {ObjectEntry<CSampleCalculator>()};

}  // namespace

EXTINFO_DEFINE_COM_MODULE(kObjectMap, nullptr)
EXTINFO_DEFINE_DLL_ENTRY_POINTS()
