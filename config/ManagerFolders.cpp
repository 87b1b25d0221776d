/*
 * Asks a COM object for one of two folder paths; both public functions share one helper and differ
 * only in the method pointer they pass.
 */
#include "config/ManagerFolders.h"

#include <ExtensionInfo.h>

#include <new>

#include "platform/ComPtr.h"

namespace {

using FolderMethod = HRESULT (STDMETHODCALLTYPE IExtensionManager::*)(BSTR*);

TStringEx QueryManagerFolder(FolderMethod method) {
  ComPtr<IExtensionManager> manager;
  // Without COM initialised for the calling thread this fails, and the caller just gets an empty
  // folder.
  HRESULT hr = CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                manager.PutVoid());
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr) || !manager) return {};
  // Starts as null so that a call which fails without setting it still leaves AssignBstr a defined
  // value.
  BSTR path = nullptr;
  hr = (manager.Get()->*method)(&path);
  // AssignBstr takes the string over and frees it, also when the call failed but left one.
  TStringEx folder;
  folder.AssignBstr(path);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) return {};
  return folder;
}

}  // namespace

TStringEx QueryManagerCameraFolder() { return QueryManagerFolder(&IExtensionManager::GetCameraPath); }

TStringEx QueryManagerGenericPlusDriversFolder() {
  return QueryManagerFolder(&IExtensionManager::GetGenericPlusDriversPath);
}
