#pragma once
// Modules: the loaded shared objects of the process (the executable included), their file
// names, and their string resources.
//
// An HMODULE is the load address of a shared object (the lowest address of its image, as dladdr
// reports it), so two handles of one module are equal, and any address inside a module leads to
// its handle. A null HMODULE names the executable.

#include <cstddef>

#include "platform/Types.h"
#include "platform/Errors.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

extern "C" {

// The absolute canonical file name of the module (symbolic links resolved, whatever path it was
// loaded by; /proc/self/exe for the executable). Returns the characters written without the
// terminator. A buffer too small gets the first nSize - 1 characters and a terminator; the
// result is then nSize and the last error ERROR_INSUFFICIENT_BUFFER (a size of 0 gives 0 and the
// same error). 0 with
// ERROR_MOD_NOT_FOUND for a handle that is no loaded module, ERROR_INVALID_PARAMETER for a null
// buffer with a non-zero size.
EXTINFO_EXPORT DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The handle of a loaded module:
//   GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS  lpModuleName is an address inside the module;
//   otherwise                               null names the executable, a text the file name
//                                           (with or without folder) of a loaded module.
// Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module's reference count is raised
// (FreeLibrary lowers it); GET_MODULE_HANDLE_EX_FLAG_PIN keeps it loaded for good. PIN together
// with UNCHANGED_REFCOUNT is ERROR_INVALID_PARAMETER. FALSE with *phModule null and the last
// error ERROR_MOD_NOT_FOUND when no module matches.
EXTINFO_EXPORT BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
// GetModuleHandleExW with UNCHANGED_REFCOUNT; null when no module matches.
EXTINFO_EXPORT HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// Loads a shared object by file name (a path as the dynamic loader takes it) and raises its
// reference count; null with ERROR_MOD_NOT_FOUND (or ERROR_BAD_EXE_FORMAT for a file that is no
// loadable object) on failure.
EXTINFO_EXPORT HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// Lowers a reference count raised by LoadLibraryW or GetModuleHandleExW; the module is unloaded
// with its last reference. FALSE with ERROR_INVALID_HANDLE for a handle that holds no such
// reference.
EXTINFO_EXPORT BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// The address of an exported symbol of a loaded module; null with ERROR_PROC_NOT_FOUND, or
// ERROR_MOD_NOT_FOUND for a handle that is no loaded module.
EXTINFO_EXPORT void* WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// For tests of the callers' fallbacks: while TRUE, the executable's file name cannot be had, as
// when the file behind the running process is gone (deleted or replaced while it runs) or the
// process file system is not mounted. GetModuleFileNameW for the executable (a null handle or
// its own) then answers 0 with ERROR_MOD_NOT_FOUND and a name lookup no longer finds it; its
// handle and every other module are unaffected. FALSE restores the lookup. Process-wide.
EXTINFO_EXPORT void SetExecutableFileNameUnavailable(BOOL unavailable);

}  // extern "C"

#if defined(_WIN32)
// A DLL's entry point: why DllMain is called.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// Stops the thread attach and detach calls of a DLL's entry point (the system ignores it for a
// DLL with static thread-local storage). Windows only: there is no entry point on Linux.
extern "C" BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);
#endif

// --- string resources ------------------------------------------------------------------------------

// One string of a module's string table.
struct StringTableEntry {
  UINT id;
  const WCHAR* text;  // terminated; may be empty
};

extern "C" {

// On Windows a module's string table is its STRINGTABLE resource: there RegisterModuleStringTable
// fails with ERROR_CALL_NOT_IMPLEMENTED, and a ModuleStringTable counts as registered when the
// module carries the resource of every entry it names.
//
// Makes `entries` the string table of `module`, replacing any table it had. The texts are
// copied. Among entries with the same id the first counts. FALSE with ERROR_INVALID_PARAMETER
// for a null module, or null entries with a non-zero count.
EXTINFO_EXPORT BOOL RegisterModuleStringTable(HMODULE module, const StringTableEntry* entries,
                                              std::size_t count);
// Forgets the table of `module` (nothing when it has none). Read-only pointers handed out by
// LoadStringW for it become invalid.
EXTINFO_EXPORT void UnregisterModuleStringTable(HMODULE module);

// As on Windows: copies at most cchBufferMax - 1 characters of string `uID` of the module and a
// terminator, returns the characters copied. cchBufferMax 0: *(const WCHAR**)lpBuffer receives
// a read-only pointer to the text (not terminated for the caller's use; valid while the table is
// registered) and the result is its full length. 0 for a missing id (last error
// ERROR_RESOURCE_NAME_NOT_FOUND; the buffer holds ""), a module with no table
// (ERROR_RESOURCE_DATA_NOT_FOUND), a null buffer or a negative size
// (ERROR_INVALID_PARAMETER). A null module is the executable.
EXTINFO_EXPORT int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

}  // extern "C"

// Registers the string table of the module that holds this object for the object's lifetime.
// Declare it as a namespace-scope static of the module: it registers when the module loads and
// unregisters when it unloads. The entries array must outlive construction only.
class EXTINFO_EXPORT ModuleStringTable {
 public:
  ModuleStringTable(const StringTableEntry* entries, std::size_t count) noexcept;
  // The table of an explicitly named module.
  ModuleStringTable(HMODULE module, const StringTableEntry* entries, std::size_t count) noexcept;
  ~ModuleStringTable();
  ModuleStringTable(const ModuleStringTable&) = delete;
  ModuleStringTable& operator=(const ModuleStringTable&) = delete;

  HMODULE Module() const noexcept { return module_; }
  bool Registered() const noexcept { return registered_; }

 private:
  HMODULE module_ = nullptr;
  bool registered_ = false;
};
