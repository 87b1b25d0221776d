#pragma once
// BSTR strings and task memory with the Windows rules.
//
// BSTR layout (one heap block; the BSTR points at the first character):
//
//   offset  size       meaning
//   -8      4          padding, so the characters are 8-byte aligned
//   -4      4          byte length of the text (UINT), the terminator not counted
//    0      length     the characters, embedded zeros kept
//    length 2          a 0 WCHAR terminator (always present)
//
// SysStringLen is the byte length / 2; SysStringByteLen the byte length itself (odd lengths are
// possible through SysAllocStringByteLen). A null BSTR is the empty string to every function.

#include "platform/Types.h"
#include "platform/Errors.h"
#include "platform/UniqueHandle.h"

extern "C" {

// A copy of a terminated text; null for a null text or when memory is exhausted.
EXTINFO_EXPORT BSTR WINAPI SysAllocString(const OLECHAR* psz);
// `ui` characters copied from `strIn`, or zero-filled when `strIn` is null; always terminated.
EXTINFO_EXPORT BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// `len` bytes copied from `psz` (zero-filled when null), followed by a 0 WCHAR.
EXTINFO_EXPORT BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replaces *pbstr by a copy of `psz` (an empty BSTR for null); the source may lie inside the
// old string. TRUE on success; FALSE (and *pbstr unchanged) when pbstr is null or memory is
// exhausted.
EXTINFO_EXPORT INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
// As SysReAllocString with `len` characters (zero-filled when `psz` is null).
EXTINFO_EXPORT INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
// Frees a BSTR; null is accepted.
EXTINFO_EXPORT void WINAPI SysFreeString(BSTR bstrString);
// Characters of the string (embedded zeros counted); 0 for null.
EXTINFO_EXPORT UINT WINAPI SysStringLen(BSTR pbstr);
// Bytes of the string; 0 for null.
EXTINFO_EXPORT UINT WINAPI SysStringByteLen(BSTR bstr);

// Task memory: the blocks handed across the COM boundary. Alloc(0) gives a valid block;
// Realloc(null, n) allocates, Realloc(p, 0) frees and returns null; Free(null) is accepted.
EXTINFO_EXPORT LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
EXTINFO_EXPORT LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
EXTINFO_EXPORT void WINAPI CoTaskMemFree(LPVOID pv);

}  // extern "C"

// Owns a BSTR; put() gives the address for a BSTR* out-parameter after freeing what it held.
using UniqueBstr = UniqueHandle<BSTR, &SysFreeString>;
// Owns a task-memory block seen as T*.
template <class T>
using UniqueCoTaskMem = UniqueHandle<T*, &CoTaskMemFree>;
// Owns a task-memory string (StringFromCLSID, ...).
using UniqueCoTaskMemString = UniqueCoTaskMem<WCHAR>;
