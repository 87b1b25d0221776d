#pragma once
// TExtensionInfoBase<T, &CLSID>: the whole behaviour of IExtensionInfo, on which every extension
// family's class is built. A family class only supplies constant data (driver file, name string,
// manufacturer, unit specification file, GUIDs, limit, capability presets) and, for Generic Plus,
// its own dependency report.
//
// The framework's wrappers (ComObject<T>, ComAggObject<T>) supply IUnknown, the per-object
// critical section and the module lock every live object holds. QueryInterface answers IUnknown
// and IExtensionInfo only.
//
// Threads: every field is constant after construction, and the family constructor builds the
// capability text once at its end, so every method may run on any thread concurrently.

#include <ExtensionInfo.h>

#include "config/AddUnitActiveXXmlCaps.h"
#include "foundation/StringEx.h"
#include "platform/ComBoundary.h"
#include "platform/ComObject.h"

// The helpers the template's methods share; not templates, so that their code exists once.
namespace extension_info_detail {

// Frees the BSTR the caller's variable holds (null or one the caller hands over) and leaves the
// variable null.
void ReleaseCallerString(BSTR* target) noexcept;
// Stores a new BSTR of `text` into the (null) variable, or leaves it null for an empty text.
// E_OUTOFMEMORY, the variable still null, when the string cannot be allocated.
HRESULT StoreString(const TStringEx& text, BSTR* target) noexcept;
// Stores the braced upper-case text of `guid` (StringFromGUID2, 38 characters).
HRESULT StoreGuidText(const GUID& guid, BSTR* target) noexcept;

// Whether `dllFileName` exists in the extensions folder, or else in the current folder.
bool IsExtensionFileInstalled(const TStringEx& dllFileName);
// String resource `id` of this module; empty when the module has none.
TStringEx LoadModuleString(UINT id);

}  // namespace extension_info_detail

template <class T, const CLSID* Clsid>
class TExtensionInfoBase : public ComObjectRoot, public ComCoClass<T, Clsid>, public IExtensionInfo {
 public:
  using InterfaceMap = ComInterfaceMap<IExtensionInfo>;

  // --- IExtensionInfo, in type-library order -------------------------------------------------
  HRESULT STDMETHODCALLTYPE GetExtensionInstalled(VARIANT_BOOL* pvbExtensionInstalled) override {
    if (pvbExtensionInstalled == nullptr) return E_POINTER;
    return GuardComCall([&] {
      *pvbExtensionInstalled = InternalIsInstalled() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetExtensionName(BSTR* pbstrExtensionName) override {
    return StringResult(pbstrExtensionName, [this] { return InternalGetExtensionName(); });
  }
  HRESULT STDMETHODCALLTYPE GetManufacturerName(BSTR* pbstrManufacturerName) override {
    return StringResult(pbstrManufacturerName, [this] { return InternalGetManufacturerName(); });
  }
  HRESULT STDMETHODCALLTYPE GetExtensionGuid(BSTR* pbstrGuid) override {
    return GuidResult(pbstrGuid, [this] { return InternalGetExtensionGuid(); });
  }
  HRESULT STDMETHODCALLTYPE GetExtensionHelpersGuid(BSTR* pbstrGuid) override {
    return GuidResult(pbstrGuid, [this] { return InternalGetExtensionHelpersGuid(); });
  }
  HRESULT STDMETHODCALLTYPE GetUnitSpecificationsXmlPathString(BSTR* pbstrUnitSpecsXmlPathString) override {
    return StringResult(pbstrUnitSpecsXmlPathString, [this] { return InternalGetUnitSpecificationsXmlPath(); });
  }
  HRESULT STDMETHODCALLTYPE GetAddUnitActiveXXmlCapsString(BSTR* pbstrAddUnitActiveXXmlCapsString) override {
    return StringResult(pbstrAddUnitActiveXXmlCapsString, [this] { return InternalGetAddUnitActiveXXmlCaps(); });
  }
  HRESULT STDMETHODCALLTYPE GetDiscoveryGuid(BSTR* pbstrGuid) override {
    return GuidResult(pbstrGuid, [this] { return InternalGetDiscoveryGuid(); });
  }
  HRESULT STDMETHODCALLTYPE GetFWUEGuid(BSTR* pbstrGuid) override {
    return GuidResult(pbstrGuid, [this] { return InternalGetFWUEGuid(); });
  }
  HRESULT STDMETHODCALLTYPE GetMaxInstance(ULONG* pdwMaxInstance) override {
    if (pdwMaxInstance == nullptr) return E_INVALIDARG;
    *pdwMaxInstance = InternalGetMaxInstance();
    return S_OK;
  }
  // Most extensions depend on nothing they can report: a null string, written over whatever
  // the variable held. A null pointer is accepted.
  HRESULT STDMETHODCALLTYPE GetExtensionDependencyInfo(BSTR* pbstrDependencyInfo) override {
    if (pbstrDependencyInfo != nullptr) *pbstrDependencyInfo = nullptr;
    return S_OK;
  }

  virtual ~TExtensionInfoBase() = default;

  // --- internal operations, with the defaults of every family --------------------------------
  virtual bool InternalIsInstalled() {
    if (dllFileName.IsEmpty()) return false;
    return extension_info_detail::IsExtensionFileInstalled(dllFileName);
  }
  virtual TStringEx InternalGetExtensionName() { return extension_info_detail::LoadModuleString(nameStringId); }
  virtual TStringEx InternalGetManufacturerName() { return manufacturerName; }
  virtual GUID InternalGetExtensionGuid() = 0;
  virtual GUID InternalGetExtensionHelpersGuid() = 0;
  virtual TStringEx InternalGetUnitSpecificationsXmlPath() { return unitSpecificationsXmlFileName; }
  virtual TStringEx InternalGetAddUnitActiveXXmlCaps() { return addUnitCaps.GetXml(); }
  virtual GUID InternalGetDiscoveryGuid() { return GUID_NULL; }
  virtual GUID InternalGetFWUEGuid() { return GUID_NULL; }
  virtual ULONG InternalGetMaxInstance() { return 1; }

 protected:
  // The capability values every family starts from; the family constructor then sets its own.
  TExtensionInfoBase(const WCHAR* dllFileNameText, UINT nameStringIdValue)
      : dllFileName(dllFileNameText), nameStringId(nameStringIdValue) {
    using enum TAddUnitActiveXXmlCaps::TagId;
    addUnitCaps.Sync(true);
    addUnitCaps.SetBool(IPAddress, true);
    addUnitCaps.SetBool(IPRange, true);
    addUnitCaps.SetBool(CmdPort, true);
    addUnitCaps.SetBool(CmdPortRange, true);
    addUnitCaps.SetBool(DefCredentials, true);
    addUnitCaps.SetBool(Username, true);
    addUnitCaps.SetBool(Password, true);
    addUnitCaps.SetUInt(CmdPortDef, 80);
    addUnitCaps.SetUInt(SCmdPortDef, 443);
  }

  TStringEx dllFileName;
  UINT nameStringId;
  TStringEx manufacturerName;
  TStringEx unitSpecificationsXmlFileName;
  TAddUnitActiveXXmlCaps addUnitCaps;

 private:
  // The string rows: pointer test, release of what the variable held, then the operation;
  // an empty result is a null BSTR.
  template <class Producer>
  static HRESULT StringResult(BSTR* target, Producer&& produce) noexcept {
    if (target == nullptr) return E_POINTER;
    extension_info_detail::ReleaseCallerString(target);
    return GuardComCall([&] { return extension_info_detail::StoreString(produce(), target); });
  }
  // The GUID rows: as the string rows, the GUID rendered in its braced upper-case text.
  template <class Producer>
  static HRESULT GuidResult(BSTR* target, Producer&& produce) noexcept {
    if (target == nullptr) return E_POINTER;
    extension_info_detail::ReleaseCallerString(target);
    return GuardComCall([&] { return extension_info_detail::StoreGuidText(produce(), target); });
  }
};
