#pragma once
// GUID in the Windows layout, and the identifiers every COM participant uses.

#include "platform/Types.h"
#include "platform/Errors.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes as on Windows");

using CLSID = GUID;
using IID = GUID;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;
using REFIID = const IID&;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IRunnableObject = {0x00000126, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

extern "C" {

// Parses the braced registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of
// either case, exactly 38 characters, nothing after the brace). CO_E_CLASSSTRING for any other
// text (program identifiers are not looked up); *pclsid is then GUID_NULL. A null text gives
// GUID_NULL and S_OK, as on Windows. E_INVALIDARG for a null pclsid.
EXTINFO_EXPORT HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// The same text rules; E_INVALIDARG for a text that is not a braced GUID.
EXTINFO_EXPORT HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// Writes the braced upper-case form and a terminator: returns 39, the characters written with
// the terminator, or 0 (nothing written) when lpsz is null or cchMax is below 39.
EXTINFO_EXPORT int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The braced form in a new task-memory string the caller frees with CoTaskMemFree.
// E_INVALIDARG for a null out-pointer, E_OUTOFMEMORY.
EXTINFO_EXPORT HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
EXTINFO_EXPORT HRESULT WINAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// A new random GUID (version 4, RFC 4122 variant) from the kernel's generator.
// E_INVALIDARG for null; the HRESULT of the system error when no randomness is available.
EXTINFO_EXPORT HRESULT WINAPI CoCreateGuid(GUID* pguid);

}  // extern "C"
