// SampleGreeter.so: one aggregatable class, CSampleGreeter, and a type library. Inside an
// aggregate its ISampleGreeting delegates IUnknown to the outer object.

#include "SampleComponents.h"

#include <string_view>

namespace {

// Hands out one fixed greeting as a newly allocated BSTR, which the caller frees. The object map
// makes the class creatable, RegistryScript supplies the text that registers it, and the module
// definition at the end joins the map with the type library description. The objects keep no data
// of their own.
class CSampleGreeter : public ComObjectRoot, public ComCoClass<CSampleGreeter, &CLSID_SampleGreeter>, public ISampleGreeting {
 public:
  using InterfaceMap = ComInterfaceMap<ISampleGreeting>;

  static std::u16string_view RegistryScript() {
    return uR"(HKCR
{
  NoRemove CLSID
  {
    ForceRemove {ec12cb04-b775-48e7-a885-16dafaa68dc9} = s 'Sample Greeter Class'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
      TypeLib = s '{6d6be7a5-8d15-4cbb-ab23-365e3618cf21}'
    }
  }
})";
  }

  HRESULT STDMETHODCALLTYPE GetGreeting(BSTR* pbstrGreeting) override {
    if (pbstrGreeting == nullptr) return E_POINTER;
    *pbstrGreeting = SysAllocString(kSampleGreeting);
    // SysAllocString returns null when memory runs out, so the caller then sees a null greeting
    // together with the error.
    return *pbstrGreeting != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

const TypeLibInterface kInterfaces[] = {{&IID_ISampleGreeting, u"ISampleGreeting"}};
// The numbers 1 and 0 are the library version, repeated in the title text; keep them in step.
const TypeLibDescription kTypeLibrary = {&LIBID_SampleComponentsLib, 1, 0, 1033, u"Sample Components 1.0 Type Library",
                                         kInterfaces};

const ObjectMapEntry kObjectMap[] = {ObjectEntry<CSampleGreeter>()};

}  // namespace

EXTINFO_DEFINE_COM_MODULE(kObjectMap, &kTypeLibrary)
EXTINFO_DEFINE_DLL_ENTRY_POINTS()
