#pragma once
// The Win32 registry API on the process's registry store (a SQLite database file).
//
// The store is the file named by BREVANTA_REGISTRY (an empty value counts as unset), else
// $XDG_STATE_HOME/brevanta/registry.db, else ~/.local/state/brevanta/registry.db. The location
// is read when the process first calls a registry function; the file and its missing parent
// folders are created then, holding HKEY_LOCAL_MACHINE\SOFTWARE\Classes from the start.
//
// Every function returns a Win32 error code (ERROR_SUCCESS on success) and never throws.
// Key and value names compare without regard to case (each UTF-16 code unit folded to upper
// case) and keep the case they were created with; key paths separate keys with '\' only.
// Every write is committed before the call returns. Handles may be used from any thread; calls
// of different threads run at once. A call that cannot get another process's lock within five
// seconds fails with ERROR_BUSY. A user who may read the store but not write it reads every key
// and value and gets ERROR_ACCESS_DENIED for writes.

#include "platform/Errors.h"
#include "platform/Types.h"
#include "platform/UniqueHandle.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// The predefined roots, sign-extended to pointer width as Windows defines them.
#define EXTINFO_PREDEFINED_HKEY(value) \
  (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(value##u)))))
#define HKEY_CLASSES_ROOT EXTINFO_PREDEFINED_HKEY(0x80000000)
#define HKEY_CURRENT_USER EXTINFO_PREDEFINED_HKEY(0x80000001)
#define HKEY_LOCAL_MACHINE EXTINFO_PREDEFINED_HKEY(0x80000002)
#define HKEY_USERS EXTINFO_PREDEFINED_HKEY(0x80000003)
#define HKEY_CURRENT_CONFIG EXTINFO_PREDEFINED_HKEY(0x80000005)

// Access rights. KEY_WOW64_32KEY and KEY_WOW64_64KEY are accepted and ignored: there is one view.
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM SYNCHRONIZE = 0x00100000;
inline constexpr REGSAM STANDARD_RIGHTS_READ = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_WRITE = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_ALL = 0x001F0000;
inline constexpr REGSAM STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM GENERIC_ALL = 0x10000000;
inline constexpr REGSAM GENERIC_EXECUTE = 0x20000000;
inline constexpr REGSAM GENERIC_WRITE = 0x40000000;
inline constexpr REGSAM GENERIC_READ = 0x80000000;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options of RegCreateKeyExW / RegOpenKeyExW.
inline constexpr DWORD REG_OPTION_RESERVED = 0x00000000;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x00000001;
inline constexpr DWORD REG_OPTION_CREATE_LINK = 0x00000002;
inline constexpr DWORD REG_OPTION_BACKUP_RESTORE = 0x00000004;
inline constexpr DWORD REG_OPTION_OPEN_LINK = 0x00000008;

// Dispositions reported by RegCreateKeyExW.
inline constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

// Value types. Data of any type is stored and returned byte for byte as given.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Type restrictions and flags of RegGetValueW.
inline constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
inline constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
inline constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
inline constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
inline constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
inline constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
inline constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
inline constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;
inline constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;
inline constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
inline constexpr DWORD RRF_NOEXPAND = 0x10000000;
inline constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;

// The longest names Windows accepts, in characters without the terminator.
inline constexpr DWORD REG_MAX_KEY_NAME_LENGTH = 255;
inline constexpr DWORD REG_MAX_VALUE_NAME_LENGTH = 16383;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_DESCRIPTOR = void*;

#define EXTINFO_REGAPI extern "C" EXTINFO_EXPORT LONG WINAPI

// Creates the key (and every missing key on the path) or opens it when it exists.
// lpSubKey "" opens a new handle to hKey's key. REG_OPTION_VOLATILE, REG_OPTION_CREATE_LINK and
// REG_OPTION_BACKUP_RESTORE answer ERROR_NOT_SUPPORTED: every key of the store is persistent.
EXTINFO_REGAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                               PHKEY phkResult, LPDWORD lpdwDisposition);
// With a null or empty lpSubKey, *phkResult is hKey itself (as on Windows).
EXTINFO_REGAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
EXTINFO_REGAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// With a null or empty lpSubKey, *phkResult is hKey itself (as on Windows).
EXTINFO_REGAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
EXTINFO_REGAPI RegCloseKey(HKEY hKey);

// Subkeys are enumerated in the order of their names compared without regard to case.
// *lpcchName: in, the buffer size in characters with the terminator; out, the characters
// written without it, or on ERROR_MORE_DATA the length the name needs without the terminator.
EXTINFO_REGAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
EXTINFO_REGAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);
// Values are enumerated in the order they were created (overwriting keeps a value's place).
EXTINFO_REGAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Data is returned exactly as stored (no terminator added). A null lpData with a non-null
// lpcbData asks for the size; a buffer too small gives ERROR_MORE_DATA with the needed size.
EXTINFO_REGAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);
EXTINFO_REGAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);
// Reads a value of hKey\lpSubKey restricted to the RRF_RT_ types in dwFlags (another type:
// ERROR_UNSUPPORTED_TYPE, 1630). Strings are returned terminated. Without RRF_NOEXPAND a
// REG_EXPAND_SZ value is returned expanded (%NAME% from the environment) as REG_SZ, and
// RRF_RT_REG_EXPAND_SZ without RRF_NOEXPAND (other than in RRF_RT_ANY) is ERROR_INVALID_PARAMETER.
EXTINFO_REGAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                            PVOID pvData, LPDWORD pcbData);
EXTINFO_REGAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Fails with ERROR_ACCESS_DENIED when the key has subkeys; its values go with it.
EXTINFO_REGAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes the key with everything below it in one transaction; with a null lpSubKey, deletes
// everything below hKey's key and its values but keeps the key.
EXTINFO_REGAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
// Lengths are in characters without the terminator; lpcbMaxValueLen in bytes. There are no
// security descriptors: *lpcbSecurityDescriptor is 0.
EXTINFO_REGAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
// The local machine (null or empty name, ".", "localhost" or this host's name, with or without
// a leading "\\") gives a new handle to the predefined key; any other name ERROR_BAD_NETPATH.
EXTINFO_REGAPI RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult);
// There are no language resources behind registry values: always ERROR_NOT_SUPPORTED.
EXTINFO_REGAPI RegLoadMUIStringW(HKEY hKey, LPCWSTR pszValue, LPWSTR pszOutBuf, DWORD cbOutBuf, LPDWORD pcbData,
                                 DWORD Flags, LPCWSTR pszDirectory);

#undef EXTINFO_REGAPI

// Owns an open key and closes it with RegCloseKey (for a predefined root that does nothing).
using UniqueHKey = UniqueHandle<HKEY, &RegCloseKey>;
