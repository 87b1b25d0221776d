// The COM module: its object map, its start and stop, and the four COM entry points.

#include "module/ExtensionInfoModule.h"

#include <ExtensionInfo.h>

#include "diagnostics/TimeZone.h"
#include "extension_info/ExtensionInfoClasses.h"
#include "manager/ExtensionManager.h"
#include "module/RegistryScripts.h"
#include "module/StringTable.h"
#include "module/TypeLibrary.h"
#include "platform/ComObject.h"

CExtensionInfoModule::CExtensionInfoModule()
    : strings(ModuleStringTableEntries().data(), ModuleStringTableEntries().size()) {
  TTimeZoneSupport_Start();
}

CExtensionInfoModule::~CExtensionInfoModule() { TTimeZoneSupport_Stop(); }

namespace {

// Built when the shared object loads, before any entry point can be called.
const CExtensionInfoModule theModule;

// Runs the registry script resource `ScriptId` for a class of the object map.
template <WORD ScriptId>
HRESULT UpdateRegistryFromResource(bool doRegister) noexcept {
  try {
    const std::u16string script = RegistryScriptResource(ScriptId);
    if (script.empty()) return E_UNEXPECTED;  // every class of the map has its script
    return ThisComModule().UpdateRegistryFromScript(script, doRegister);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void NoObjectMain(bool /*starting*/) {}

// An entry of the object map: the class, its class object and its script resource.
template <class T, WORD ScriptId>
constexpr ObjectMapEntry Entry() noexcept {
  return ObjectMapEntry{T::kClsid, &com_detail::CreateClassObject<typename T::ClassFactory>,
                        &UpdateRegistryFromResource<ScriptId>, &NoObjectMain};
}

// An information class, with the script resource of its catalogue row.
template <class T>
constexpr ObjectMapEntry InfoEntry() noexcept {
  return Entry<T, T::kEntry.scriptResourceId>();
}

// The classes the module serves, in registration order.
const ObjectMapEntry kObjectMap[] = {
    Entry<CExtensionManager, kExtensionManagerScriptId>(),
    InfoEntry<CActiExtensionInfo>(),
    InfoEntry<CArecontExtensionInfo>(),
    InfoEntry<CTollixExtensionInfo>(),
    InfoEntry<CAxisExtensionInfo>(),
    InfoEntry<CGECamplus2IPExtensionInfo>(),
    InfoEntry<CGECamplusIPExtensionInfo>(),
    InfoEntry<CGEDVMReExtensionInfo>(),
    InfoEntry<CGEExtensionInfo>(),
    InfoEntry<CGEMegapixelExtensionInfo>(),
    InfoEntry<CGenericExtensionInfo>(),
    InfoEntry<CGenericPlusExtensionInfo>(),
    InfoEntry<CVeltrixExtensionInfo>(),
    InfoEntry<CIQeyeExtensionInfo>(),
    InfoEntry<COptelecomExtensionInfo>(),
    InfoEntry<CPanasonicExtensionInfo>(),
    InfoEntry<CPelcoExtensionInfo>(),
    InfoEntry<CSonyExtensionInfo>(),
    InfoEntry<CUPnPExtensionInfo>(),
    InfoEntry<CVCSExtensionInfo>(),
    InfoEntry<CVivotekExtensionInfo>(),
    InfoEntry<CVSIPExtensionInfo>(),
    InfoEntry<CZeroConfExtensionInfo>(),
};

}  // namespace

EXTINFO_DEFINE_COM_MODULE(kObjectMap, &ExtensionInfoTypeLibrary())

bool ExtensionInfoModuleStarted() noexcept { return theModule.IsStarted(); }

STDAPI EXTINFO_EXPORT DllCanUnloadNow() { return ThisComModule().CanUnloadNow(); }

STDAPI EXTINFO_EXPORT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!theModule.IsStarted()) {
    if (ppv != nullptr) *ppv = nullptr;
    return HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED);
  }
  return ThisComModule().GetClassObject(rclsid, riid, ppv);
}

STDAPI EXTINFO_EXPORT DllRegisterServer() { return ThisComModule().RegisterServer(); }

STDAPI EXTINFO_EXPORT DllUnregisterServer() { return ThisComModule().UnregisterServer(); }
