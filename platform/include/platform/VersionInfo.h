#pragma once
// Windows only: the version resource of a module file, read through version.dll, as Explorer's
// properties and installers read it. (On Linux the module carries its version as text; see
// module/ModuleVersion.cpp.)

#if defined(_WIN32)

#include "platform/Types.h"

// The fixed part of a version resource (the root block, "\\").
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;  // major << 16 | minor
  DWORD dwFileVersionLS;  // build << 16 | revision
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;

extern "C" {

// The size of the version resource of a file (0 when it has none); *lpdwHandle is set to 0.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the version resource into lpData (dwLen bytes, as GetFileVersionInfoSizeW gave).
BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// A block of a copied version resource: "\\" the fixed part, "\\VarFileInfo\\Translation" the
// language and code page pairs, "\\StringFileInfo\\<language><code page>\\<name>" a text.
// *lplpBuffer points into pBlock; *puLen is its size (characters for a text).
BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

}  // extern "C"

#endif  // _WIN32
