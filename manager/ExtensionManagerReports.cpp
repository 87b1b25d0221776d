// The manager's whole-catalogue answers: the dependency report, the three install folders and
// the type list.

#include "manager/ExtensionManager.h"

#include <cstring>
#include <initializer_list>

#include "foundation/FileSystem.h"
#include "foundation/StringExBuilder.h"
#include "foundation/Streamer.h"
#include "foundation/StreamerByteBuffer.h"
#include "platform/Bstr.h"
#include "platform/ComBoundary.h"
#include "platform/FileNames.h"

namespace {

// A new BSTR of `text` into *target, written over whatever it held (the folder methods do not
// release it); E_OUTOFMEMORY when it cannot be allocated.
HRESULT StorePath(const TStringEx& text, BSTR* target) {
  BSTR result = SysAllocString(text.c_str());
  if (result == nullptr) return E_OUTOFMEMORY;
  *target = result;
  return S_OK;
}

// The folder with each name and the system's separator after it: the folder paths clients get
// are written as the system writes them.
TStringEx WithSubFolders(const TStringEx& folder, std::initializer_list<const WCHAR*> names) {
  TStringEx path = folder;
  for (const WCHAR* name : names) {
    path += name;
    path += kPathSeparator;
  }
  return path;
}

}  // namespace

// Every type's report in ascending type order, each appended whole; a type whose call fails is
// represented by its failure line, except that a type out of memory fails the report with
// E_OUTOFMEMORY. A null pointer is accepted: the calls are still made.
HRESULT CExtensionManager::GetExtensionsDependencyInfo(BSTR* pbstrDependencyInfo) {
  return GuardComCall([&] {
    TStringExBuilder report;
    for (auto& [type, info] : SnapshotTypes()) {
      BSTR text = nullptr;
      const HRESULT hr = info->GetExtensionDependencyInfo(&text);
      // Out of memory fails the whole report rather than being reported as the type's failure.
      if (hr == E_OUTOFMEMORY) {
        SysFreeString(text);
        return E_OUTOFMEMORY;
      }
      if (FAILED(hr)) {
        SysFreeString(text);
        report.AppendFormat(u"\r\nFailed to get dependency info from extension type %d\n\r", static_cast<int>(type));
        continue;
      }
      report.AppendBstr(text);  // takes the string over and frees it
    }
    if (pbstrDependencyInfo == nullptr) return S_OK;
    if (!SysReAllocString(pbstrDependencyInfo, report.Take().c_str())) return E_OUTOFMEMORY;
    return S_OK;
  });
}

// The folder of this module, ending with the separator; null when it cannot be found.
HRESULT CExtensionManager::GetExtensionsPath(BSTR* pbstrPath) {
  if (pbstrPath == nullptr) return E_INVALIDARG;
  return GuardComCall([&] {
    const TStringEx folder = ThisModuleFolder();
    if (folder.IsEmpty()) {
      *pbstrPath = nullptr;
      return S_OK;
    }
    return StorePath(folder, pbstrPath);
  });
}

// "Cam Files" beside the module, else the development tree's camera folder three levels up
// (returned with its ".." steps); E_FAIL, the variable untouched, when neither exists. Tested
// on every call, so a folder made later is found.
HRESULT CExtensionManager::GetCameraPath(BSTR* pbstrPath) {
  if (pbstrPath == nullptr) return E_INVALIDARG;
  return GuardComCall([&] {
    const TStringEx folder = ThisModuleFolder();
    const TStringEx beside = WithSubFolders(folder, {u"Cam Files"});
    if (PathExists(beside)) return StorePath(beside, pbstrPath);
    const TStringEx development =
        WithSubFolders(folder, {u"..", u"..", u"..", u"Video", u"GenericArchiver", u"GenericExtension", u"CamFiles"});
    if (PathExists(development)) return StorePath(development, pbstrPath);
    return E_FAIL;
  });
}

// "Drivers" beside the module when it exists, else the module's folder itself.
HRESULT CExtensionManager::GetGenericPlusDriversPath(BSTR* pbstrPath) {
  if (pbstrPath == nullptr) return E_INVALIDARG;
  return GuardComCall([&] {
    const TStringEx folder = ThisModuleFolder();
    const TStringEx drivers = WithSubFolders(folder, {u"Drivers"});
    return StorePath(PathExists(drivers) ? drivers : folder, pbstrPath);
  });
}

// The type list as one parameter-stream block, 13 + 5N bytes:
//
//   offset  | size | meaning
//   --------+------+-----------------------------------------------------
//   0       | 4    | total length, these 8 header bytes included
//   4       | 4    | 0 (the buffer's user value)
//   8       | 1    | 6 (32-bit integer record)
//   9       | 4    | N
//   13 + 5k | 1    | 6
//   14 + 5k | 4    | k-th type number, ascending
//
// All integers little-endian. The caller frees the block with CoTaskMemFree.
HRESULT CExtensionManager::GetExtensionTypeList(BYTE** ppbExtensionTypeList, INT* pnSize) {
  if (ppbExtensionTypeList == nullptr || pnSize == nullptr) return E_INVALIDARG;
  return GuardComCall([&] {
    TBaseTypeList<int> types = GetTypeList();
    TStreamerByteBuffer buffer(512);
    TStreamer streamer(nullptr, &buffer);
    if (!types.Serialize(streamer, true)) return E_FAIL;
    const int length = buffer.GetLength();
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(length)));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, buffer.GetData(), static_cast<std::size_t>(length));
    *ppbExtensionTypeList = block;
    *pnSize = length;
    return S_OK;
  });
}
