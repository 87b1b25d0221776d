#pragma once
// TRegEditorImp: the registry functions TRegEditor calls, one virtual operation each.
//
// Every operation forwards its arguments unchanged to the registry function of the same
// purpose and returns its Win32 error code. A subclass can stand in for the registry (a test
// that makes the Nth call fail, a store of its own).

#include "platform/Registry.h"

class TRegEditorImp {
 public:
  using LoadMUIStringFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPWSTR, DWORD, LPDWORD, DWORD, LPCWSTR);

  TRegEditorImp() = default;
  TRegEditorImp(const TRegEditorImp&) = delete;
  TRegEditorImp& operator=(const TRegEditorImp&) = delete;
  // Runs UnloadAdvapi.
  virtual ~TRegEditorImp();

  virtual LONG CreateKey(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                         const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
  virtual LONG OpenKey(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
  virtual LONG CloseKey(HKEY key);
  virtual LONG ConnectRegistry(LPCWSTR machineName, HKEY key, PHKEY result);
  virtual LONG EnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                       LPDWORD classLength, PFILETIME lastWriteTime);
  virtual LONG QueryInfoKey(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                            LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                            LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                            PFILETIME lastWriteTime);
  virtual LONG EnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD dataSize);
  virtual LONG QueryValue(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                          LPDWORD dataSize);
  virtual LONG DeleteValue(HKEY key, LPCWSTR valueName);
  virtual LONG DeleteKey(HKEY key, LPCWSTR subKey);
  virtual LONG SetValue(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
  // ERROR_NOT_SUPPORTED (50) when the function cannot be resolved.
  virtual LONG LoadMUIString(HKEY key, LPCWSTR valueName, LPWSTR buffer, DWORD bufferSize, LPDWORD dataSize,
                             DWORD flags, LPCWSTR directory);
  // Resolves the MUI string function once; later calls do nothing.
  virtual void LoadAdvapi();
  virtual void UnloadAdvapi();

 protected:
  // Whether the library of the MUI string function is resolved, and the function itself. The
  // registry functions live in the platform library, which is always loaded, so resolving
  // keeps no reference of its own.
  bool advapi = false;
  LoadMUIStringFunction loadMuiString = nullptr;
};
