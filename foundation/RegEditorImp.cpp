#include "foundation/RegEditorImp.h"

// The qualified call runs this class's version. A subclass part is already destroyed by now, so a
// subclass must release its own resources in its own destructor.
TRegEditorImp::~TRegEditorImp() { TRegEditorImp::UnloadAdvapi(); }

LONG TRegEditorImp::CreateKey(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                              const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  return RegCreateKeyExW(key, subKey, reserved, keyClass, options, access, security, result, disposition);
}

LONG TRegEditorImp::OpenKey(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  return RegOpenKeyExW(key, subKey, options, access, result);
}

LONG TRegEditorImp::CloseKey(HKEY key) { return RegCloseKey(key); }

LONG TRegEditorImp::ConnectRegistry(LPCWSTR machineName, HKEY key, PHKEY result) {
  return RegConnectRegistryW(machineName, key, result);
}

LONG TRegEditorImp::EnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                            LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
  return RegEnumKeyExW(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
}

LONG TRegEditorImp::QueryInfoKey(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                                 LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                 LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                                 PFILETIME lastWriteTime) {
  return RegQueryInfoKeyW(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength, values,
                          maxValueNameLength, maxValueLength, securityDescriptor, lastWriteTime);
}

LONG TRegEditorImp::EnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                              LPBYTE data, LPDWORD dataSize) {
  return RegEnumValueW(key, index, name, nameLength, reserved, type, data, dataSize);
}

LONG TRegEditorImp::QueryValue(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                               LPDWORD dataSize) {
  return RegQueryValueExW(key, valueName, reserved, type, data, dataSize);
}

LONG TRegEditorImp::DeleteValue(HKEY key, LPCWSTR valueName) { return RegDeleteValueW(key, valueName); }

// RegDeleteKeyW refuses a key that still has subkeys, so a tree has to be deleted from the deepest
// keys up.
LONG TRegEditorImp::DeleteKey(HKEY key, LPCWSTR subKey) { return RegDeleteKeyW(key, subKey); }

// `dataSize` counts bytes, terminator included for text: "ab" as REG_SZ is (2 + 1) * 2 = 6.
LONG TRegEditorImp::SetValue(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                             DWORD dataSize) {
  return RegSetValueExW(key, valueName, reserved, type, data, dataSize);
}

LONG TRegEditorImp::LoadMUIString(HKEY key, LPCWSTR valueName, LPWSTR buffer, DWORD bufferSize, LPDWORD dataSize,
                                  DWORD flags, LPCWSTR directory) {
  LoadAdvapi();
  if (loadMuiString == nullptr) return ERROR_NOT_SUPPORTED;
  return loadMuiString(key, valueName, buffer, bufferSize, dataSize, flags, directory);
}

void TRegEditorImp::LoadAdvapi() {
  if (advapi) return;
  // The registry functions are the platform library's own exports; nothing has to be loaded
  // from a system folder to reach them.
  loadMuiString = &RegLoadMUIStringW;
  // Set after the pointer, so a true flag means the function is ready to call.
  advapi = true;
}

void TRegEditorImp::UnloadAdvapi() {
  // Both fields are reset together: the next LoadMUIString then resolves again, whereas a flag
  // left true beside a null pointer would make every later call return ERROR_NOT_SUPPORTED.
  advapi = false;
  loadMuiString = nullptr;
}
