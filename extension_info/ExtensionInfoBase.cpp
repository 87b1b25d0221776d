#include "extension_info/ExtensionInfoBase.h"

#include "config/ManagerFolders.h"
#include "foundation/FileSystem.h"
#include "platform/Bstr.h"
#include "platform/Com.h"
#include "platform/ComPtr.h"
#include "platform/Module.h"

namespace extension_info_detail {

void ReleaseCallerString(BSTR* target) noexcept {
  SysFreeString(*target);
  *target = nullptr;
}

HRESULT StoreString(const TStringEx& text, BSTR* target) noexcept {
  if (text.IsEmpty()) return S_OK;
  BSTR result = SysAllocString(text.c_str());
  if (result == nullptr) return E_OUTOFMEMORY;
  *target = result;
  return S_OK;
}

HRESULT StoreGuidText(const GUID& guid, BSTR* target) noexcept {
  WCHAR text[64];
  if (StringFromGUID2(guid, text, 64) == 0) return E_FAIL;  // cannot happen: the array holds 39
  BSTR result = SysAllocString(text);
  if (result == nullptr) return E_OUTOFMEMORY;
  *target = result;
  return S_OK;
}

// Installed means a file or folder of the driver's name exists in the extensions folder or, as
// a fall-back, in the current folder; the driver is never opened.
bool IsExtensionFileInstalled(const TStringEx& dllFileName) {
  const TStringEx folder = QueryManagerExtensionsFolder();
  if (!folder.IsEmpty()) {
    TStringEx candidate;
    candidate.Format(u"%s%s", TStringEx::AddTrailingSeparator(folder).c_str(), dllFileName.c_str());
    if (PathExists(candidate)) return true;
  }
  return PathExists(dllFileName);
}

// The module whose string table the names come from: the one this code is linked into.
TStringEx LoadModuleString(UINT id) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&LoadModuleString), &module))
    return {};
  TStringEx text;
  (void)text.LoadString(id, module);  // a missing resource leaves the text empty
  return text;
}

}  // namespace extension_info_detail
