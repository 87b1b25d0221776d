#pragma once
// The install folders the extension manager reports, asked one way by everyone who needs one:
// the manager itself (its map), the document readers (camera and driver lists) and the
// information objects (their installed check). A reader that is no manager asks an in-process
// ExtensionManager object created through COM, as any client would; the manager is never
// linked to, whichever class object is registered for CLSID_ExtensionManager answers.
//
// One rule for failures: a call that fails, or gives no folder, is an empty folder; running
// out of memory is no missing folder: when creating the object or the call answers
// E_OUTOFMEMORY, std::bad_alloc is thrown, so that it reaches the caller's COM boundary as
// E_OUTOFMEMORY rather than leaving a list silently empty.

#include <ExtensionInfo.h>

#include "foundation/StringEx.h"

using ManagerFolderMethod = HRESULT (STDMETHODCALLTYPE IExtensionManager::*)(BSTR*);

// `method` (GetExtensionsPath, GetCameraPath, GetGenericPlusDriversPath) of `manager`.
TStringEx QueryManagerFolder(IExtensionManager& manager, ManagerFolderMethod method);
// The same of a new in-process manager object; also empty when it cannot be created.
TStringEx QueryManagerFolder(ManagerFolderMethod method);

inline TStringEx QueryManagerExtensionsFolder() { return QueryManagerFolder(&IExtensionManager::GetExtensionsPath); }
inline TStringEx QueryManagerCameraFolder() { return QueryManagerFolder(&IExtensionManager::GetCameraPath); }
inline TStringEx QueryManagerGenericPlusDriversFolder() {
  return QueryManagerFolder(&IExtensionManager::GetGenericPlusDriversPath);
}
