// The manufacturer/product map: one document listing every product of the installed
// extensions, the generic camera files and the Generic Plus drivers, read afresh from the
// files on every request.
//
// Concurrency. A request takes no lock while it reads files: it builds a map of its own and
// prints it; only then is the map swapped into `productMap` under `productMapLock`, which is
// held for nothing but the swap. So concurrent requests neither interfere nor wait for each
// other's reading, and `productMap` holds the map of the request that finished last.

#include "manager/ExtensionManager.h"

#include <new>
#include <utility>

#include "config/AddGenericPlusUnitXmlConfig.h"
#include "config/AddGenericUnitXmlConfig.h"
#include "config/ManagerFolders.h"
#include "config/UnitProductSources.h"
#include "foundation/FileSystem.h"
#include "platform/Bstr.h"
#include "platform/ComBoundary.h"

namespace {

// Running out of memory is no "not installed" and no missing file name: it fails the request.
void ThrowIfOutOfMemory(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
}

}  // namespace

HRESULT CExtensionManager::GetUnitManufacturerProductMapXmlString(BSTR* pbstrUnitManufacturerProductMapXmlString) {
  RETURN_HR_IF(E_INVALIDARG, pbstrUnitManufacturerProductMapXmlString == nullptr);
  BSTR& target = *pbstrUnitManufacturerProductMapXmlString;
  // The caller's string is released whatever happens next.
  SysFreeString(target);
  target = nullptr;
  return GuardComCall([&] {
    // The last request's map is emptied first, so that it is not held beside the new one.
    {
      TUnitManufacturerProductMap previous;
      {
        std::lock_guard<std::mutex> guard(productMapLock);
        previous.Swap(productMap);
      }
    }

    TUnitManufacturerProductMap map;
    BuildProductMap(map);

    // Printed straight into the result string: the text is never held twice.
    const std::size_t length = map.MeasureXml();
    if (length > 0) {
      if (length > 0x7FFFFFFFu) return E_OUTOFMEMORY;
      BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
      if (text == nullptr) return E_OUTOFMEMORY;
      map.WriteXml(text);
      target = text;
    }

    // The replaced map (another request's, if one finished meanwhile) goes outside the lock.
    {
      std::lock_guard<std::mutex> guard(productMapLock);
      productMap.Swap(map);
    }
    return S_OK;
  });
}

// Three passes in a fixed order; every product is added the moment it is read, so that where
// two sources give the same manufacturer and name the earlier pass (and within the first, the
// lower type number) wins.
void CExtensionManager::BuildProductMap(TUnitManufacturerProductMap& map, TInstallationFindings* findings) {
  AddInstalledExtensionProducts(map, findings);
  AddCameraFileProducts(map, findings);
  AddGenericPlusProducts(map, findings);
}

// Each installed extension with a non-zero instance limit, in ascending type order: the
// products of its unit specification file (the object's bare file name in the extensions
// folder; without a name the folder alone is read, which yields nothing). After Shutdown the
// catalogue is empty and this pass adds nothing.
void CExtensionManager::AddInstalledExtensionProducts(TUnitManufacturerProductMap& map,
                                                      TInstallationFindings* findings) {
  for (const int type : GetTypeList()) {
    const ULONG number = static_cast<ULONG>(type);
    VARIANT_BOOL installed = VARIANT_FALSE;
    const HRESULT installedResult = GetExtensionInstalled(number, &installed);
    ThrowIfOutOfMemory(installedResult);
    if (FAILED(installedResult) || installed != VARIANT_TRUE) {
      if (findings != nullptr) ReportTypeOutOfMap(number, u"is not installed", *findings);
      continue;
    }
    ULONG limit = 0;
    if (FAILED(GetMaxInstance(number, &limit)) || limit == 0) {
      if (findings != nullptr) ReportTypeOutOfMap(number, u"allows no instances", *findings);
      continue;
    }

    TStringEx path = QueryManagerFolder(*this, &IExtensionManager::GetExtensionsPath);
    bool named = false;
    if (ComPtr<IExtensionInfo> info = FindExtensionInfo(number)) {
      UniqueBstr name;
      const HRESULT nameResult = info->GetUnitSpecificationsXmlPathString(name.put());
      ThrowIfOutOfMemory(nameResult);
      if (SUCCEEDED(nameResult) && name.get() != nullptr) {
        path += TStringEx(name.get());
        named = name.get()[0] != 0;
      }
    }
    // A type without a unit specification file (Generic, Generic Plus) has nothing to tell.
    AddExtensionProducts(path, number, map, named ? findings : nullptr);
  }
}

// Every camera file of the camera folder, in directory order; nothing when the folder is not
// known.
void CExtensionManager::AddCameraFileProducts(TUnitManufacturerProductMap& map, TInstallationFindings* findings) {
  const TStringEx folder = QueryManagerFolder(*this, &IExtensionManager::GetCameraPath);
  TStringExList paths;
  if (!ListCameraFilesIn(folder, paths)) {
    if (findings != nullptr) findings->Skipped(TFindingKind::CameraFile, folder.c_str(), u"the camera folder cannot be listed");
    return;
  }
  for (const TStringEx& path : paths) AddCameraFileProduct(path, map, findings);
}

// Every model of every driver descriptor in the drivers folder and below, in directory order.
void CExtensionManager::AddGenericPlusProducts(TUnitManufacturerProductMap& map, TInstallationFindings* findings) {
  const TStringEx folder = QueryManagerFolder(*this, &IExtensionManager::GetGenericPlusDriversPath);
  TStringExList paths;
  if (!ListGenericPlusDriverFilesIn(folder, paths)) {
    if (findings != nullptr)
      findings->Skipped(TFindingKind::DriverDescriptor, folder.c_str(), u"the drivers folder cannot be listed");
    return;
  }
  for (const TStringEx& path : paths) AddGenericPlusDriverProducts(path, map, findings);
}
