// Extension instances: the manager keeps none itself. Each call checks its pointers, finds or
// creates the extension's helpers object and forwards the call to it unchanged; whatever the
// object answers (its HRESULT, the instance GUID it writes, *pdwError, the instance-list block
// and its size) goes to the caller as it is.

#include "manager/ExtensionManager.h"

#include <thread>
#include <utility>

#include "foundation/GuidEx.h"
#include "platform/Bstr.h"
#include "platform/ComBoundary.h"

// Creates the helpers object named by the type's information object. No lock is held here:
// the information object, COM activation and the new object's SetExtensionType may all call
// back into the manager (the sample helpers component asks it for the instance limit).
ComPtr<IExtensionHelpers> CExtensionManager::CreateExtensionHelpers(ULONG dwExtensionType) {
  UniqueBstr clsidText;
  // Fails for a type that is not in the catalogue, and for every type after Shutdown.
  if (FAILED(GetExtensionHelpersGuid(dwExtensionType, clsidText.put()))) return nullptr;

  // The class-identifier parser: braced text only; anything else is GUID_NULL, the mark of an
  // extension without helpers.
  const TGuidEx clsid(clsidText.get());
  if (clsid.IsNull()) return nullptr;

  ComPtr<IExtensionHelpers> helpers;
  const HRESULT hr = CoCreateInstance(clsid.GetGuid(), nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionHelpers,
                                      helpers.PutVoid());
  if (FAILED(hr) || !helpers) return nullptr;

  // The object learns its type once; what it answers does not decide whether it is used.
  (void)helpers->SetExtensionType(dwExtensionType);
  return helpers;
}

// Invariants, all under mapLock:
//   1. A type is in at most one of helperMap and helpersInCreation.
//   2. Only the caller that put a type into helpersInCreation creates for it, and it takes the
//      type out again, with the outcome filled in, before it returns.
//   3. After Shutdown nothing is stored: Shutdown flips its flag before it takes the lock to
//      empty helperMap, so a creator that sees the flag clear under the lock stores before
//      Shutdown empties the map, and one that sees it set releases its object itself.
ComPtr<IExtensionHelpers> CExtensionManager::GetExtensionHelpers(ULONG dwExtensionType) {
  const LONG type = static_cast<LONG>(dwExtensionType);
  std::shared_ptr<THelpersCreation> creation;
  {
    std::unique_lock<std::mutex> lock(mapLock);
    if (shutDown.load() != 0) return nullptr;
    auto stored = helperMap.find(type);
    // The copy adds the caller's reference under the lock; the call into the object is made
    // outside it, by the caller.
    if (stored != helperMap.end()) return stored->second;

    auto running = helpersInCreation.find(type);
    if (running != helpersInCreation.end()) {
      // This thread is inside that creation (the object's SetExtensionType called back for its
      // own type): the object is not there yet, and waiting would wait for the wait. No object.
      if (running->second->creator == std::this_thread::get_id()) return nullptr;
      // Another caller is creating this type's object: wait for its outcome, success or not.
      std::shared_ptr<THelpersCreation> awaited = running->second;
      helpersCreated.wait(lock, [&] { return awaited->done; });
      return awaited->helpers;
    }
    creation = std::make_shared<THelpersCreation>();
    creation->creator = std::this_thread::get_id();
    helpersInCreation.emplace(type, creation);
  }

  ComPtr<IExtensionHelpers> created;
  try {
    created = CreateExtensionHelpers(dwExtensionType);
  } catch (...) {
    // The marker must go on every path, or later callers for the type would wait for ever.
    created.Reset();
  }

  ComPtr<IExtensionHelpers> discarded;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    helpersInCreation.erase(type);
    creation->done = true;
    bool stored = false;
    if (created && shutDown.load() == 0) {
      try {
        helperMap.emplace(type, created);
        stored = true;
      } catch (...) {
        // Not stored is as good as not created: the next call tries again.
      }
    }
    if (stored) {
      creation->helpers = created;
    } else {
      discarded = std::move(created);
    }
  }
  helpersCreated.notify_all();
  // `discarded` is released here, outside the lock.
  return created;
}

HRESULT CExtensionManager::CreateExtension(ULONG dwExtensionType, BSTR* pbstrInstanceGuid, ULONG dwDiscoveryPort,
                                           ULONG* pdwError) {
  RETURN_HR_IF(E_INVALIDARG, pbstrInstanceGuid == nullptr || pdwError == nullptr);
  return GuardComCall([&] {
    ComPtr<IExtensionHelpers> helpers = GetExtensionHelpers(dwExtensionType);
    RETURN_HR_IF(E_FAIL, !helpers);
    return helpers->CreateExtension(pbstrInstanceGuid, dwDiscoveryPort, pdwError);
  });
}

HRESULT CExtensionManager::DeleteExtension(ULONG dwExtensionType, BSTR bstrInstanceGuid) {
  return GuardComCall([&] {
    ComPtr<IExtensionHelpers> helpers = GetExtensionHelpers(dwExtensionType);
    RETURN_HR_IF(E_FAIL, !helpers);
    return helpers->DeleteExtension(bstrInstanceGuid);
  });
}

HRESULT CExtensionManager::GetExtensionInstanceGuidList(ULONG dwExtensionType, BYTE** ppbExtensionInstanceGuidList,
                                                        INT* pnSize) {
  RETURN_HR_IF(E_INVALIDARG, ppbExtensionInstanceGuidList == nullptr || pnSize == nullptr);
  return GuardComCall([&] {
    ComPtr<IExtensionHelpers> helpers = GetExtensionHelpers(dwExtensionType);
    RETURN_HR_IF(E_FAIL, !helpers);
    return helpers->GetExtensionInstanceGuidList(ppbExtensionInstanceGuidList, pnSize);
  });
}

HRESULT CExtensionManager::GetExtensionInstanceData(ULONG dwExtensionType, BSTR bstrExtensionInstanceGuid,
                                                    ULONG* pdwDiscoveryPort) {
  RETURN_HR_IF(E_INVALIDARG, pdwDiscoveryPort == nullptr);
  return GuardComCall([&] {
    ComPtr<IExtensionHelpers> helpers = GetExtensionHelpers(dwExtensionType);
    RETURN_HR_IF(E_FAIL, !helpers);
    return helpers->GetExtensionInstanceData(bstrExtensionInstanceGuid, pdwDiscoveryPort);
  });
}
