#pragma once
// SampleExtensionHelpers.so: a sample IExtensionHelpers component, registered under the helpers
// class identifiers of the built-in extension types (as the manager's catalogue names them).
// One object serves one extension type, which the manager sets with SetExtensionType.
//
// Instances are kept in the registry, so that every process on the same registry store sees
// the same instances:
//
//   HKEY_LOCAL_MACHINE\SOFTWARE\Veltrix\SampleExtensionHelpers\Type<N>\{instance GUID}
//     DiscoveryPort   REG_DWORD, 1 to 65535
//
// The instance GUID is the key's name in the braced upper-case form. An instance key without a
// valid DiscoveryPort is one still being created (or left by a creation that was cut short): it
// counts against the limit, but is neither listed nor answered. Such a claim whose key was last
// written more than kSampleHelpersClaimLeaseSeconds ago was left by a process that ended in the
// middle of a creation; the next creation of the type takes it back.
//
// Results of the methods:
//
//   method                        | result
//   ------------------------------+------------------------------------------------------------
//   CreateExtension               | S_OK: created, *pbstrInstanceGuid holds its braced text
//                                 | E_POINTER: a pointer is null
//                                 | E_INVALIDARG: malformed GUID text or port (see *pdwError)
//                                 | HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS): duplicate
//                                 | E_FAIL: no type, limit unknown or reached, store failure
//                                 | E_OUTOFMEMORY
//   DeleteExtension               | S_OK, E_INVALIDARG (malformed GUID text), E_FAIL (no type),
//                                 | HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no such instance
//   GetExtensionInstanceGuidList  | S_OK (also for no instances), E_POINTER, E_FAIL (no type),
//                                 | E_OUTOFMEMORY
//   GetExtensionInstanceData      | S_OK with the port, E_POINTER, E_INVALIDARG, E_FAIL (no
//                                 | type), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
//   SetExtensionType              | S_OK for 1 to 511, E_INVALIDARG otherwise (type unchanged)
//
// Instance GUID texts are accepted braced or bare (36 characters), in either case. A null or
// empty *pbstrInstanceGuid asks CreateExtension to make a new GUID; on success the caller's
// string is freed and replaced by the instance's braced text, on failure it is left as it was.
// CreateExtension asks the manager for the type's GetMaxInstance through COM, each time, and
// releases it at once.
//
// Instance list: a CoTaskMemAlloc block in the parameter-stream format, freed by the caller
// with CoTaskMemFree; *pnSize is its length in bytes:
//
//   offset   | size | meaning
//   ---------+------+-----------------------------------------------------
//   0        | 4    | total length, these 8 header bytes included
//   4        | 4    | 0
//   8        | 1    | 6 (32-bit integer record)
//   9        | 4    | N, the number of instances
//   13 + 17k | 1    | 8 (GUID record)
//   14 + 17k | 16   | k-th instance GUID: Data1, Data2, Data3 little-endian, then Data4
//
// Instances are listed in the order the registry enumerates their keys.

#include <ExtensionInfo.h>

// The registry key of the component's instances, below HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* kSampleHelpersKey = u"SOFTWARE\\Veltrix\\SampleExtensionHelpers";
// The value of an instance key that holds its discovery port.
inline constexpr const WCHAR* kSampleHelpersPortValue = u"DiscoveryPort";
// A creation writes its port within moments of its claim; a claim older than this (well past the
// registry store's busy timeout) has no creator any more.
inline constexpr ULONG kSampleHelpersClaimLeaseSeconds = 60;

// *pdwError of CreateExtension.
inline constexpr ULONG kSampleHelpersErrorNone = 0;
inline constexpr ULONG kSampleHelpersErrorInvalidInstanceGuid = 1;  // not a GUID text, or GUID_NULL
inline constexpr ULONG kSampleHelpersErrorInvalidDiscoveryPort = 2;  // outside 1 to 65535
inline constexpr ULONG kSampleHelpersErrorDuplicateInstance = 3;     // the GUID is in use for the type
inline constexpr ULONG kSampleHelpersErrorInstanceLimitReached = 4;  // GetMaxInstance instances exist
inline constexpr ULONG kSampleHelpersErrorNoExtensionType = 5;       // SetExtensionType never succeeded
inline constexpr ULONG kSampleHelpersErrorInstanceLimitUnknown = 6;  // the manager did not tell the limit
inline constexpr ULONG kSampleHelpersErrorStoreFailed = 7;           // the registry refused the instance
