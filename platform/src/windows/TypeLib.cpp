// Type-library registration on Windows: the module's TYPELIB resource, registered by oleaut32,
// which writes the library's keys and the Interface keys of its oleautomation interfaces (the
// type-library marshaler as their proxy/stub) itself.

#include "platform/TypeLib.h"

#include <string>

#include "platform/Registry.h"
#include "platform/Unknown.h"
#include "TypeLibKeys.h"

namespace {

// The library description of the Windows SDK's oleauto.h, as far as it is used here.
enum REGKIND { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 };
enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

}  // namespace

// oleaut32. The loaded library is only handed on to RegisterTypeLib and released, so it is
// seen through IUnknown (the first three slots of every interface).
extern "C" {
HRESULT WINAPI LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, IUnknown** pptlib);
HRESULT WINAPI RegisterTypeLib(IUnknown* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
HRESULT WINAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
}

namespace {

constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

using platform_internal::kTypeLibPlatformKey;
using platform_internal::TypeLibVersionKeyPath;

// The language-neutral entry TypeLib\{LIBID}\<version>\0\win32 beside the library's own locale:
// the type-library marshaler looks a library up by that entry (Wine's always, whatever locale
// the library has), so without it no call on the interfaces crosses an apartment.
std::u16string NeutralEntryPath(const TypeLibDescription& library) {
  return TypeLibVersionKeyPath(library) + u"\\0\\" + kTypeLibPlatformKey;
}

bool WriteNeutralEntry(const TypeLibDescription& library, LPCOLESTR modulePath) {
  UniqueHKey key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, NeutralEntryPath(library).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return false;
  const std::u16string path(modulePath);
  return RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// Removes the neutral entry and its locale key (when nothing else is left in it).
void DeleteNeutralEntry(const TypeLibDescription& library) {
  const std::u16string entry = NeutralEntryPath(library);
  RegDeleteKeyW(HKEY_CLASSES_ROOT, entry.c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, entry.substr(0, entry.find_last_of(u'\\')).c_str());
}

}  // namespace

HRESULT RegisterTypeLibDescription(const TypeLibDescription& library, LPCOLESTR modulePath,
                                   LPCOLESTR helpFolder) {
  if (modulePath == nullptr) return E_INVALIDARG;
  // The library is the module's resource 1; what `library` says of it is what its IDL says.
  IUnknown* loaded = nullptr;
  HRESULT hr = LoadTypeLibEx(modulePath, REGKIND_NONE, &loaded);
  if (FAILED(hr)) return hr;
  if (loaded == nullptr) return E_UNEXPECTED;
  hr = RegisterTypeLib(loaded, modulePath, helpFolder);
  loaded->Release();
  if (FAILED(hr)) return hr;
  try {
    if (library.lcid != 0 && !WriteNeutralEntry(library, modulePath)) return TYPE_E_REGISTRYACCESS;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT UnregisterTypeLibDescription(const TypeLibDescription& library) {
  // A library that is not registered is no failure, as for the registry scripts' keys.
  try {
    UniqueHKey key;
    const LONG opened =
        RegOpenKeyExW(HKEY_CLASSES_ROOT, TypeLibVersionKeyPath(library).c_str(), 0, KEY_READ, key.put());
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND)
      return S_OK;
    if (library.lcid != 0) DeleteNeutralEntry(library);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return UnRegisterTypeLib(*library.libid, library.majorVersion, library.minorVersion, library.lcid, kSysKind);
}
