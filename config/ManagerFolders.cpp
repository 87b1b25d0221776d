#include "config/ManagerFolders.h"

#include <new>

#include "platform/ComPtr.h"

TStringEx QueryManagerFolder(IExtensionManager& manager, ManagerFolderMethod method) {
  BSTR path = nullptr;
  const HRESULT hr = (manager.*method)(&path);
  // AssignBstr takes the string over and frees it, also when the call failed but left one.
  TStringEx folder;
  folder.AssignBstr(path);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) return {};
  return folder;
}

TStringEx QueryManagerFolder(ManagerFolderMethod method) {
  ComPtr<IExtensionManager> manager;
  const HRESULT hr = CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                      manager.PutVoid());
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr) || !manager) return {};
  return QueryManagerFolder(*manager.Get(), method);
}
