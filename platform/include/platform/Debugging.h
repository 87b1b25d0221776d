#pragma once
// The debugger output, the process console and the message box, under their Win32 names.
//
//   OutputDebugStringW  the debugger channel. There is no debugger to listen here: the text goes
//                       nowhere, unless the environment has BREVANTA_DEBUG_OUTPUT=1 (read once,
//                       at the first call), which sends it to standard error.
//   _cputws             the process console: the controlling terminal when the process has one,
//                       otherwise standard error.
//   MessageBoxW         asks on the controlling terminal, but only when the process is in the
//                       terminal's foreground process group (a background job that reads the
//                       terminal would be stopped by it). Otherwise the window station counts as
//                       not visible: the text goes out as a service notification would (standard
//                       error and the system log) and the answer is IDIGNORE, so that an
//                       unattended surveillance process is never told to end itself.
//   GetProcessWindowStation/GetUserObjectInformationW(UOI_FLAGS)
//                       the window station is visible (WSF_VISIBLE) exactly when MessageBoxW
//                       would ask on the terminal.
//
// Tests install a capture (SetDiagnosticCapture) that receives everything these functions would
// show, answers the message box and says whether the window station is visible; no test ever
// touches the terminal.

#include "platform/Types.h"

#if defined(_WIN32)
#include <cwchar>  // the C runtime's declaration of _cputws
#endif
#include "platform/Errors.h"

struct HWND__;
using HWND = HWND__*;
struct HWINSTA__;
using HWINSTA = HWINSTA__*;

// MessageBoxW buttons, icons and modes, and its answers.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONHAND = MB_ICONERROR;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_SERVICE_NOTIFICATION = 0x00200000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;

// GetUserObjectInformationW
inline constexpr int UOI_FLAGS = 1;
inline constexpr DWORD WSF_VISIBLE = 0x0001;
struct USEROBJECTFLAGS {
  BOOL fInherit;
  BOOL fReserved;
  DWORD dwFlags;
};

extern "C" {

EXTINFO_EXPORT void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
#if !defined(_WIN32)
// 0 when the text was written, -1 otherwise (a null text included).
EXTINFO_EXPORT int _cputws(const WCHAR* str);
#endif
// The answer (IDABORT, IDRETRY, IDIGNORE, IDOK, IDCANCEL), or 0 with the last error set when
// the box could not be shown. hWnd must be null (there are no windows here).
EXTINFO_EXPORT int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// The process's window station: one pseudo-handle, never closed.
EXTINFO_EXPORT HWINSTA WINAPI GetProcessWindowStation();
// UOI_FLAGS of the window station only (FALSE with ERROR_INVALID_PARAMETER otherwise);
// ERROR_INSUFFICIENT_BUFFER when nLength is smaller than USEROBJECTFLAGS.
EXTINFO_EXPORT BOOL WINAPI GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength,
                                              LPDWORD lpnLengthNeeded);

}  // extern "C"

#if defined(_WIN32)
// The C runtime's console output, which its own headers declare with the system's wide
// character type: that has WCHAR's size and representation, so the text is passed as it is.
inline int _cputws(const WCHAR* str) { return ::_cputws(reinterpret_cast<const wchar_t*>(str)); }
#endif

// What a test sees instead of the terminal. Each function pointer may be null.
struct DiagnosticCapture {
  void* context;
  // Receives every OutputDebugStringW text (whatever BREVANTA_DEBUG_OUTPUT says).
  void (*debugOutput)(void* context, LPCWSTR text);
  // Receives every _cputws text.
  void (*console)(void* context, LPCWSTR text);
  // Receives every MessageBoxW call and gives its answer; without it the box answers IDIGNORE.
  int (*messageBox)(void* context, LPCWSTR text, LPCWSTR caption, UINT type);
  // -1: the window station's visibility is the terminal's rule above; 0 or 1: as given.
  int windowStationVisible;
};

// Installs `capture` (copied) for the whole process, or removes it with null.
EXTINFO_EXPORT void SetDiagnosticCapture(const DiagnosticCapture* capture);
