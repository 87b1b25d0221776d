#include "platform/TypeLib.h"

#include <string>

#include "platform/Registry.h"
#include "TypeLibKeys.h"

namespace {

using platform_internal::kTypeLibPlatformKey;
using platform_internal::TypeLibGuidText;
using platform_internal::TypeLibNumber;
using platform_internal::TypeLibVersionKeyPath;
using platform_internal::TypeLibVersionText;

// The folder part of a path: everything before the last separator ("/" or "\").
std::u16string FolderOf(std::u16string_view path) {
  const std::size_t at = path.find_last_of(u"/\\");
  if (at == std::u16string_view::npos) return {};
  if (at == 0) return std::u16string(path.substr(0, 1));
  return std::u16string(path.substr(0, at));
}

bool IsMissing(LONG error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Creates HKCR\path and sets its default value (and optionally one named value).
bool WriteKey(const std::u16string& path, std::u16string_view defaultValue, const char16_t* valueName = nullptr,
              std::u16string_view namedValue = {}) {
  UniqueHKey key;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return false;
  const auto set = [&](const char16_t* name, std::u16string_view text) {
    const std::u16string data(text);
    return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
  };
  if (!set(nullptr, defaultValue)) return false;
  if (valueName != nullptr && !set(valueName, namedValue)) return false;
  return true;
}

// Deletes HKCR\path with everything below it; a missing key is fine.
bool DeleteTree(const std::u16string& path) {
  const LONG error = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  return error == ERROR_SUCCESS || IsMissing(error);
}

bool DeleteValue(const std::u16string& path, const char16_t* name) {
  UniqueHKey key;
  LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | KEY_WRITE, key.put());
  if (IsMissing(error)) return true;
  if (error != ERROR_SUCCESS) return false;
  error = RegDeleteValueW(key.get(), name);
  return error == ERROR_SUCCESS || IsMissing(error);
}

// Deletes HKCR\path when it has neither subkeys nor values left; a missing key is fine.
bool DeleteIfEmpty(const std::u16string& path) {
  UniqueHKey key;
  const LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put());
  if (IsMissing(error)) return true;
  if (error != ERROR_SUCCESS) return false;
  DWORD subkeys = 0;
  DWORD values = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  key.reset();
  if (subkeys != 0 || values != 0) return true;
  const LONG deleted = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  return deleted == ERROR_SUCCESS || IsMissing(deleted);
}

// Whether HKCR\Interface\{IID}\TypeLib names this library (compared without regard to case).
bool InterfaceNamesLibrary(const std::u16string& interfacePath, const std::u16string& libidText) {
  WCHAR buffer[64] = {};
  DWORD size = sizeof buffer;
  const std::u16string path = interfacePath + u"\\TypeLib";
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return false;
  const std::u16string_view stored(buffer);
  if (stored.size() != libidText.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    char16_t a = stored[i];
    char16_t b = libidText[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

HRESULT RegisterTypeLibDescription(const TypeLibDescription& library, LPCOLESTR modulePath, LPCOLESTR helpFolder) {
  if (modulePath == nullptr || library.libid == nullptr) return E_INVALIDARG;
  try {
    const std::u16string versionPath = TypeLibVersionKeyPath(library);
    const std::u16string help = helpFolder != nullptr ? std::u16string(helpFolder) : FolderOf(modulePath);
    const std::u16string libidText = TypeLibGuidText(*library.libid);
    const std::u16string proxyStub = TypeLibGuidText(CLSID_PSOAInterface);
    const bool written =
        WriteKey(versionPath, library.helpString != nullptr ? library.helpString : u"") &&
        WriteKey(versionPath + u"\\" + TypeLibNumber(library.lcid) + u"\\" + kTypeLibPlatformKey, modulePath) &&
        WriteKey(versionPath + u"\\FLAGS", u"0") && WriteKey(versionPath + u"\\HELPDIR", help);
    if (!written) return TYPE_E_REGISTRYACCESS;
    for (const TypeLibInterface& entry : library.interfaces) {
      const std::u16string path = u"Interface\\" + TypeLibGuidText(*entry.iid);
      const bool ok = WriteKey(path, entry.name != nullptr ? entry.name : u"") &&
                      WriteKey(path + u"\\ProxyStubClsid", proxyStub) &&
                      WriteKey(path + u"\\ProxyStubClsid32", proxyStub) &&
                      WriteKey(path + u"\\TypeLib", libidText, u"Version", TypeLibVersionText(library));
      if (!ok) return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterTypeLibDescription(const TypeLibDescription& library) {
  if (library.libid == nullptr) return E_INVALIDARG;
  try {
    const std::u16string libidText = TypeLibGuidText(*library.libid);
    for (const TypeLibInterface& entry : library.interfaces) {
      const std::u16string path = u"Interface\\" + TypeLibGuidText(*entry.iid);
      // An interface that another library registered since is that library's now.
      if (!InterfaceNamesLibrary(path, libidText)) continue;
      const bool ok = DeleteTree(path + u"\\ProxyStubClsid") && DeleteTree(path + u"\\ProxyStubClsid32") &&
                      DeleteTree(path + u"\\TypeLib") && DeleteValue(path, nullptr) && DeleteIfEmpty(path);
      if (!ok) return TYPE_E_REGISTRYACCESS;
    }
    const std::u16string versionPath = TypeLibVersionKeyPath(library);
    const std::u16string lcidPath = versionPath + u"\\" + TypeLibNumber(library.lcid);
    const bool ok = DeleteTree(lcidPath + u"\\" + kTypeLibPlatformKey) && DeleteIfEmpty(lcidPath) &&
                    DeleteTree(versionPath + u"\\FLAGS") && DeleteTree(versionPath + u"\\HELPDIR") &&
                    DeleteValue(versionPath, nullptr) && DeleteIfEmpty(versionPath) &&
                    DeleteIfEmpty(u"TypeLib\\" + libidText);
    return ok ? S_OK : TYPE_E_REGISTRYACCESS;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
