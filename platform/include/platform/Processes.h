#pragma once
// Windows only: starting a program as a new process, waiting for it and reading its exit code,
// and the environment strings it inherits. The test suites of the Windows build start their
// own binary again for a case that needs a process of its own; nothing above the tests needs
// these. (The Linux build has no counterpart: its tests use the system's own process calls.)

#if defined(_WIN32)

#include "platform/Synchronization.h"  // WaitForSingleObject, CloseHandle
#include "platform/Types.h"

// dwCreationFlags of CreateProcessW.
inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400u;
// GetExitCodeProcess of a process that still runs.
inline constexpr DWORD STILL_ACTIVE = 0x00000103u;

struct STARTUPINFOW {
  DWORD cb;  // sizeof(STARTUPINFOW)
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

extern "C" {

// Starts lpApplicationName (or the program the command line names first) with lpCommandLine,
// which the call may change in place (so it must be writable). lpEnvironment null: the new
// process inherits this one's environment. Both handles of lpProcessInformation are the
// caller's to close.
BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
// The exit code of a process (STILL_ACTIVE while it runs).
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// The environment variable lpName: the characters copied without the terminator, or, when
// nSize is too small, the size needed with the terminator; 0 with ERROR_ENVVAR_NOT_FOUND when
// it is not set.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// Sets lpName to lpValue for this process and the processes it starts; a null value removes it.
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

}  // extern "C"

#endif  // _WIN32
