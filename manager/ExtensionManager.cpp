#include "manager/ExtensionManager.h"

#include <utility>

#include "foundation/GuidEx.h"
#include "foundation/RegEditor.h"
#include "platform/ComBoundary.h"

namespace {

// The catalogue key below HKEY_LOCAL_MACHINE.
TStringEx CatalogueKeyPath() { return TStringEx(kExtensionCatalogueKey); }

// Why a class could not be created, for the installation check.
std::u16string CreationProblem(HRESULT hr) {
  TStringEx code;
  code.Format(u"0x%08X", static_cast<unsigned>(hr));
  const std::u16string number(code.c_str());
  switch (hr) {
    case REGDB_E_CLASSNOTREG: return u"the class is not registered (REGDB_E_CLASSNOTREG, " + number + u")";
    case E_NOINTERFACE: return u"the class does not implement IExtensionInfo (E_NOINTERFACE, " + number + u")";
    case E_ACCESSDENIED: return u"the registry store is not trusted (E_ACCESSDENIED, " + number + u")";
    case S_OK: return u"the class gave no object";
    default: break;
  }
  if ((static_cast<DWORD>(hr) & 0xFFFF0000u) == 0x80070000u)
    return u"its module cannot be loaded (" + number + u")";
  return u"the creation failed (" + number + u")";
}

// Type numbers the catalogue accepts.
constexpr LONG kFirstType = 1;
constexpr LONG kLastType = 511;

}  // namespace

CExtensionManager::CExtensionManager() { LoadCatalogue(); }

CExtensionManager::~CExtensionManager() {
  // A no-op when a client already shut the manager down.
  Shutdown();
}

// Reads every Type<N> subkey of the catalogue key. Skipped silently, in this order: a name that
// does not start with "Type" (any case); a missing, non-string or malformed ExtensionInfoCLSID
// (the strict test accepts the braced and the bare form); N outside 1..511 (leading digits of
// the rest of the name, "Type7b" is 7); a CLSID that the braced-only class-identifier parser
// turns into GUID_NULL; a class that cannot be created. A later subkey with the same number
// replaces the earlier one, whose object is released. Each skip (but that of a name that is no
// catalogue entry) is remembered with its reason for the installation check.
void CExtensionManager::LoadCatalogue() {
  TRegEditor registry(TRegEditor::LocalMachine, u"");
  const TStringEx keyPath = CatalogueKeyPath();
  const TStringEx keyPrefix = TStringEx::AddTrailingBackslash(keyPath);
  // The subkey each type number was taken from, to name the one a later subkey replaces.
  std::map<LONG, std::u16string> subkeyOfType;

  for (DWORD index = 0;; ++index) {
    TStringEx subkeyName;
    if (!registry.EnumSubKey(TRegEditor::LocalMachine, keyPath.c_str(), index, subkeyName)) break;
    if (!subkeyName.StartsWithNoCase(u"Type")) continue;
    const auto skip = [&](std::u16string reason) { catalogueSkips.emplace_back(subkeyName.c_str(), std::move(reason)); };

    TStringEx subkeyPath = keyPrefix;
    subkeyPath += subkeyName;
    TStringEx clsidText;
    if (!registry.ReadString(TRegEditor::LocalMachine, subkeyPath.c_str(), u"ExtensionInfoCLSID", clsidText)) {
      skip(u"has no ExtensionInfoCLSID value");
      continue;
    }
    // A value of another type reads as success with a null text, which this test refuses.
    if (!TGuidEx::IsValidGuidText(clsidText.c_str())) {
      skip(u"its ExtensionInfoCLSID \"" + std::u16string(clsidText.c_str()) + u"\" is no class identifier text");
      continue;
    }

    const LONG type = TStringEx::ToInt(subkeyName.Right(subkeyName.GetLength() - 4).c_str(), 10);
    if (type < kFirstType || type > kLastType) {
      skip(u"its type number is outside 1 to 511");
      continue;
    }

    TGuidEx clsid(clsidText.c_str());
    if (clsid.IsNull()) {
      skip(u"its ExtensionInfoCLSID \"" + std::u16string(clsidText.c_str()) + u"\" reads as GUID_NULL (braces needed)");
      continue;
    }
    // The manager is no information class, and it is being created right now under its
    // singleton factory's lock: asking COM for it here would wait on that lock for good.
    if (clsid.GetGuid() == CLSID_ExtensionManager) {
      skip(u"its ExtensionInfoCLSID names the extension manager, not an information class");
      continue;
    }

    ComPtr<IExtensionInfo> info;
    const HRESULT hr =
        CoCreateInstance(clsid.GetGuid(), nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo, info.PutVoid());
    if (FAILED(hr) || !info) {
      skip(u"its class " + std::u16string(clsid.ToString()) + u" cannot be created: " + CreationProblem(hr));
      continue;
    }

    auto [known, added] = subkeyOfType.emplace(type, subkeyName.c_str());
    if (!added) {
      catalogueSkips.emplace_back(known->second, u"replaced by the later subkey " + std::u16string(subkeyName.c_str()) +
                                                     u" of the same type number");
      known->second = subkeyName.c_str();
    }
    ComPtr<IExtensionInfo> replaced;
    {
      std::lock_guard<std::mutex> guard(mapLock);
      ComPtr<IExtensionInfo>& slot = typeMap[type];
      replaced = std::move(slot);
      slot = std::move(info);
    }
    // `replaced` is released here, outside the lock.
  }
}

ComPtr<IExtensionInfo> CExtensionManager::FindExtensionInfo(ULONG dwExtensionType) const {
  std::lock_guard<std::mutex> guard(mapLock);
  auto found = typeMap.find(static_cast<LONG>(dwExtensionType));
  if (found == typeMap.end()) return nullptr;
  return found->second;
}

std::vector<std::pair<LONG, ComPtr<IExtensionInfo>>> CExtensionManager::SnapshotTypes() const {
  std::lock_guard<std::mutex> guard(mapLock);
  return {typeMap.begin(), typeMap.end()};
}

TBaseTypeList<int> CExtensionManager::GetTypeList() const {
  TBaseTypeList<int> types;
  std::lock_guard<std::mutex> guard(mapLock);
  for (const auto& [type, info] : typeMap)
    if (info) types.push_back(type);
  return types;
}

// --- per-type dispatch --------------------------------------------------------------------------
//
// Every per-type method tests its out-pointer first (E_INVALIDARG), then looks the type up; a
// type that is not in the catalogue gives the method's own code (E_FAIL for the name, the
// capability text, the FWUE GUID and the instance limit; E_INVALIDARG for the others). The
// out-pointer goes to the object unchanged; the object decides what it releases and writes.

namespace {

// One per-type method as said above: `out` is tested, then the object of `type` answers
// `call`; a type that is not in the catalogue gives `missing`.
template <typename Out, typename Call>
HRESULT PerTypeCall(const CExtensionManager& manager, ULONG type, const Out* out, HRESULT missing, Call call) {
  RETURN_HR_IF(E_INVALIDARG, out == nullptr);
  return GuardComCall([&] {
    ComPtr<IExtensionInfo> info = manager.FindExtensionInfo(type);
    RETURN_HR_IF(missing, !info);
    return call(*info);
  });
}

}  // namespace

// The methods that hand the object's own result back, with the code of a missing type.
#define EXTINFO_PER_TYPE_METHOD(Method, Out, missing) \
  HRESULT CExtensionManager::Method(ULONG dwExtensionType, Out out) { \
    return PerTypeCall(*this, dwExtensionType, out, missing, \
                       [&](IExtensionInfo& info) { return info.Method(out); }); \
  }

EXTINFO_PER_TYPE_METHOD(GetExtensionInstalled, VARIANT_BOOL*, E_INVALIDARG)
EXTINFO_PER_TYPE_METHOD(GetExtensionName, BSTR*, E_FAIL)
EXTINFO_PER_TYPE_METHOD(GetExtensionGuid, BSTR*, E_INVALIDARG)
EXTINFO_PER_TYPE_METHOD(GetAddUnitActiveXXmlCapsString, BSTR*, E_FAIL)
EXTINFO_PER_TYPE_METHOD(GetDiscoveryGuid, BSTR*, E_INVALIDARG)
EXTINFO_PER_TYPE_METHOD(GetMaxInstance, ULONG*, E_FAIL)
EXTINFO_PER_TYPE_METHOD(GetExtensionHelpersGuid, BSTR*, E_INVALIDARG)

#undef EXTINFO_PER_TYPE_METHOD

// The only per-type method that maps the object's result: any success is S_OK, any failure
// E_FAIL.
HRESULT CExtensionManager::GetFWUEGuid(ULONG dwExtensionType, BSTR* pbstrGuid) {
  return PerTypeCall(*this, dwExtensionType, pbstrGuid, E_FAIL,
                     [&](IExtensionInfo& info) { return SUCCEEDED(info.GetFWUEGuid(pbstrGuid)) ? S_OK : E_FAIL; });
}

// --- shut-down ----------------------------------------------------------------------------------

// Only the caller that flips the flag releases anything: first every information object in
// ascending type order, then every helpers object. The maps are emptied under the lock and the
// objects released outside it, so a concurrent per-type call either got its own reference
// before (and finishes on a live object) or finds the type missing.
HRESULT CExtensionManager::Shutdown() {
  if (shutDown.exchange(1) != 0) return S_OK;

  TypeMap types;
  HelperMap helpers;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    types.swap(typeMap);
    helpers.swap(helperMap);
  }
  for (auto& [type, info] : types) info.Reset();
  types.clear();
  for (auto& [type, helper] : helpers) helper.Reset();
  helpers.clear();
  return S_OK;
}
