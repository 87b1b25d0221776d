#pragma once
// Conversions between narrow and wide text with the Windows code-page functions, and the
// system's message texts.
//
// Code pages offered:
//   CP_ACP, CP_THREAD_ACP, 1252  Windows-1252, the ANSI code page of the en-US installation the
//                                product targets. Every byte has a character (0x81, 0x8D, 0x8F,
//                                0x90 and 0x9D map to the code points of the same value), so
//                                narrow to wide never fails; wide to narrow writes the default
//                                character ('?' unless given) for what has no byte.
//   28591                        ISO-8859-1: byte b is U+00bb.
//   CP_UTF8                      UTF-8. An invalid sequence becomes U+FFFD (one per maximal
//                                invalid part), or fails with ERROR_NO_UNICODE_TRANSLATION under
//                                MB_ERR_INVALID_CHARS; an unpaired surrogate becomes U+FFFD, or
//                                fails under WC_ERR_INVALID_CHARS.
// Any other code page fails with ERROR_INVALID_PARAMETER.

#include <cstdarg>

#include "platform/Types.h"
#include "platform/Errors.h"
#include "platform/Locale.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_COMPOSITE = 0x00000002;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
inline constexpr DWORD WC_DISCARDNS = 0x00000010;
inline constexpr DWORD WC_SEPCHARS = 0x00000020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

extern "C" {

// The ANSI code page of this installation: 1252.
EXTINFO_EXPORT UINT WINAPI GetACP();

// Both functions, as on Windows:
//   source length -1: the text up to and including its terminator (which is then counted);
//   a length of 0 or below -1, a null source, a negative destination size, a null destination
//   with a non-zero size, or source and destination overlapping: 0, ERROR_INVALID_PARAMETER;
//   destination size 0: returns the size needed, writes nothing;
//   destination too small: 0, ERROR_INSUFFICIENT_BUFFER (what fitted may have been written);
//   otherwise the units written.
// Flags the code page does not take give ERROR_INVALID_FLAGS: UTF-8 takes only
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS; the single-byte pages take MB_PRECOMPOSED,
// MB_USEGLYPHCHARS (no effect here) and every WC_ flag but WC_ERR_INVALID_CHARS (no best-fit
// mapping is done in any case). MB_COMPOSITE is not offered.
EXTINFO_EXPORT int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                       int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar (first byte used) and lpUsedDefaultChar (TRUE when a default character was
// written) only for the single-byte pages; non-null with CP_UTF8 is ERROR_INVALID_PARAMETER.
EXTINFO_EXPORT int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                       int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                       LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

}  // extern "C"

// --- system message texts ----------------------------------------------------------------------

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
inline constexpr WORD SUBLANG_ENGLISH_US = 0x01;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

extern "C" {

// Local memory, as FormatMessageW's allocated buffers use: LocalAlloc gives null and
// ERROR_NOT_ENOUGH_MEMORY when memory is exhausted; LocalFree returns null (it accepts null).
EXTINFO_EXPORT HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
EXTINFO_EXPORT HLOCAL WINAPI LocalFree(HLOCAL hMem);

// The system's message text, as Windows words it in English with its trailing "\r\n", for the
// Win32 error codes the platform returns and the common COM HRESULTs (an HRESULT of the Win32
// facility gives the text of its code). Only FORMAT_MESSAGE_FROM_SYSTEM is offered (with
// FROM_HMODULE it falls back to the system table); FROM_STRING gives ERROR_INVALID_PARAMETER.
// The line-width bits (FORMAT_MESSAGE_MAX_WIDTH_MASK) are not applied: texts keep their line
// breaks. Languages: 0, the neutral and default ids and English; another id fails with
// ERROR_RESOURCE_LANG_NOT_FOUND. An unknown id fails with ERROR_MR_MID_NOT_FOUND.
// Inserts ("%1") are kept as they stand under FORMAT_MESSAGE_IGNORE_INSERTS; a text with an
// insert asked for without it fails with ERROR_INVALID_PARAMETER (no arguments are read).
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is really an LPWSTR* that receives a LocalAlloc
// block (nSize is then the minimum to allocate). Without it, a text of nSize characters or more
// (terminator included) fails with ERROR_INSUFFICIENT_BUFFER. Returns the characters stored,
// terminator not counted, or 0 on failure.
EXTINFO_EXPORT DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                    DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                                    va_list* Arguments);

}  // extern "C"
