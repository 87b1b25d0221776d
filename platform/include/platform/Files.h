#pragma once
// Files and folders through the Win32 file functions: the signatures, constants, structures
// and error codes of the Windows SDK, so that the layers above call the same names on every
// build.
//
// What the Linux back end gives (and what it does not):
//   - CreateFileW/CreateFileA with GENERIC_READ and GENERIC_WRITE, the share modes
//     FILE_SHARE_READ and FILE_SHARE_WRITE between every open of every process on the machine,
//     and the five dispositions; FILE_FLAG_BACKUP_SEMANTICS opens a folder (only for
//     GetFileInformationByHandle and CloseHandle). A folder opened as a file, a FIFO and a
//     socket are refused with ERROR_ACCESS_DENIED. Overlapped I/O and the security
//     attributes' descriptor are not supported (ERROR_INVALID_PARAMETER).
//   - CREATE_ALWAYS and OPEN_ALWAYS leave ERROR_ALREADY_EXISTS when the file was there, every
//     other success ERROR_SUCCESS.
//   - ReadFile/WriteFile move the whole request unless the end of the file comes first;
//     FlushFileBuffers and SetEndOfFile need write access (ERROR_ACCESS_DENIED).
//   - SetFilePointerEx: a position before the start fails with ERROR_NEGATIVE_SEEK, and so does
//     one past the largest LONGLONG (the sum wraps round, as on Windows); neither moves the
//     position.
//   - FindFirstFileW/FindNextFileW list a folder in NTFS order: "." and ".." first, then by
//     name folded to upper case code unit by code unit. The last path element may hold the
//     wildcards * and ? (matched with that folding; "*.*" matches every name).
//     FILE_ATTRIBUTE_DIRECTORY is set for a folder and for a link to one.
//   - Attributes and sizes follow links to their target.
// Handles are checked: a closed or unknown handle fails with ERROR_INVALID_HANDLE.

#include "platform/Errors.h"
// GENERIC_READ, GENERIC_WRITE and FILETIME are shared with the registry functions.
#include "platform/Registry.h"
// INVALID_HANDLE_VALUE, with which CreateFileW and FindFirstFileW fail, and CloseHandle.
#include "platform/Synchronization.h"
// LARGE_INTEGER.
#include "platform/SystemTime.h"
#include "platform/Types.h"
#include "platform/UniqueHandle.h"

inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004u;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002u;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400u;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

inline constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
inline constexpr DWORD FILE_TYPE_DISK = 0x0001;
inline constexpr DWORD FILE_TYPE_CHAR = 0x0002;
inline constexpr DWORD FILE_TYPE_PIPE = 0x0003;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

extern "C" {
EXTINFO_EXPORT HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                         LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                         DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// The file name is the system's own bytes (on Linux passed through unchanged).
EXTINFO_EXPORT HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                         LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                         DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
EXTINFO_EXPORT BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                    LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
EXTINFO_EXPORT BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                     LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
EXTINFO_EXPORT BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                                            PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod);
EXTINFO_EXPORT BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
EXTINFO_EXPORT BOOL WINAPI SetEndOfFile(HANDLE hFile);
// FILE_TYPE_DISK for a file (or folder), FILE_TYPE_CHAR for a character device; FILE_TYPE_UNKNOWN
// with ERROR_INVALID_HANDLE for a handle that is no open file.
EXTINFO_EXPORT DWORD WINAPI GetFileType(HANDLE hFile);
EXTINFO_EXPORT BOOL WINAPI FlushFileBuffers(HANDLE hFile);
EXTINFO_EXPORT BOOL WINAPI GetFileInformationByHandle(HANDLE hFile,
                                                      LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
EXTINFO_EXPORT BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                                LPVOID lpFileInformation);
EXTINFO_EXPORT DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
EXTINFO_EXPORT HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
EXTINFO_EXPORT BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
EXTINFO_EXPORT BOOL WINAPI FindClose(HANDLE hFindFile);
EXTINFO_EXPORT BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// The absolute form of a path: a relative one is taken from the current folder; "." and ".."
// parts and repeated separators are resolved by the text alone (no link is followed). Returns
// the characters stored without the terminator, or, when the buffer is too small, the size it
// needs with the terminator; 0 on failure (ERROR_INVALID_NAME for an empty name). *lpFilePart,
// when asked for, points at the last part in the buffer (null when the path ends with '/').
EXTINFO_EXPORT DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                                             LPWSTR* lpFilePart);
}

// Owners of a file handle and of a folder search: what CreateFileW or FindFirstFileW answers is
// taken as it is; INVALID_HANDLE_VALUE (and null) leave the owner empty.
using UniqueFileHandle = UniqueHandle<HANDLE, &CloseHandle, NullOrInvalidHandleValue{}>;
using UniqueFindHandle = UniqueHandle<HANDLE, &FindClose, NullOrInvalidHandleValue{}>;
