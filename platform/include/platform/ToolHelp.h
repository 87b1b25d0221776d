#pragma once
// Module snapshots of this process under their Win32 (tool help) names.
//
// A snapshot lists the loaded shared objects (the executable first) as they were when it was
// taken; it is a handle of the process's handle table, closed with CloseHandle. Windows libraries
// are the files with the extension ".DLL"; here they are the shared objects, whose names end in
// ".so" or hold ".so." (a versioned name): IsLibraryModuleName tells them apart on either
// system.

#include "platform/Types.h"
#include "platform/Errors.h"
#include "platform/Module.h"

inline constexpr DWORD TH32CS_SNAPMODULE = 0x00000008;
inline constexpr DWORD MAX_MODULE_NAME32 = 255;

struct MODULEENTRY32W {
  DWORD dwSize;  // sizeof(MODULEENTRY32W), set by the caller
  DWORD th32ModuleID;
  DWORD th32ProcessID;
  DWORD GlblcntUsage;
  DWORD ProccntUsage;
  BYTE* modBaseAddr;
  DWORD modBaseSize;
  HMODULE hModule;
  WCHAR szModule[MAX_MODULE_NAME32 + 1];  // file name without folder
  WCHAR szExePath[MAX_PATH];              // full path, cut to fit
};
using LPMODULEENTRY32W = MODULEENTRY32W*;

extern "C" {

// A snapshot of this process's modules: dwFlags must hold TH32CS_SNAPMODULE, th32ProcessID must
// be 0 or this process's id (ERROR_INVALID_PARAMETER otherwise). INVALID_HANDLE_VALUE on failure.
EXTINFO_EXPORT HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// The first and the next module of the snapshot; FALSE with ERROR_NO_MORE_FILES after the last,
// ERROR_INVALID_HANDLE for a handle that is no snapshot, ERROR_BAD_LENGTH for a wrong dwSize.
EXTINFO_EXPORT BOOL WINAPI Module32FirstW(HANDLE hSnapshot, LPMODULEENTRY32W lpme);
EXTINFO_EXPORT BOOL WINAPI Module32NextW(HANDLE hSnapshot, LPMODULEENTRY32W lpme);

}  // extern "C"

// Whether a module file name is one of a library (not of a program): ".DLL" ignoring case on
// Windows, a shared object's name here.
EXTINFO_EXPORT bool IsLibraryModuleName(LPCWSTR fileName);
