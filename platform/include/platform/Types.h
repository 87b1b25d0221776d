#pragma once
// The fixed-width Win32 types, with their Windows widths on every build.

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using LCID = DWORD;
using LANGID = WORD;

using CHAR = char;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

using PVOID = void*;
using HANDLE = void*;
using HLOCAL = void*;
using LPBOOL = BOOL*;
using LPUINT = UINT*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;

using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The longest path the Win32 file functions take without the long-path prefix.
inline constexpr DWORD MAX_PATH = 260;

#if defined(_WIN32)
// The system's calling convention on Windows: the functions of the system DLLs are bound by
// their decorated standard-call names through the system's import libraries.
#define WINAPI __stdcall
#define CALLBACK __stdcall
#define STDMETHODCALLTYPE __stdcall
#define STDAPI extern "C" HRESULT __stdcall
#define STDAPI_(type) extern "C" type __stdcall
// What the system provides is imported, and the module exports only what its .def file names.
#define EXTINFO_EXPORT
// A PE module binds its own functions inside itself anyway.
#define EXTINFO_MODULE_LOCAL
#else
#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type

// Exported from a shared object whatever the visibility the target builds with.
#define EXTINFO_EXPORT __attribute__((visibility("default")))
// Never exported, whatever the visibility the target builds with: each module keeps its own.
#define EXTINFO_MODULE_LOCAL __attribute__((visibility("hidden")))
#endif

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4, "Win32 widths");
static_assert(sizeof(WCHAR) == 2, "UTF-16 code units");
