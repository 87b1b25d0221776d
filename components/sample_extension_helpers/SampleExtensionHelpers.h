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

// The class identifiers the component serves, one per distinct helpers GUID of the built-in
// extension types, in type order (several types could share one); the component's own copy of
// what the manager's catalogue names (a test holds the two equal).
inline constexpr GUID kSampleHelpersClasses[] = {
    {0x2B74A3C5, 0x6561, 0x473C, {0xB6, 0x82, 0xAC, 0x5A, 0x8D, 0x64, 0x44, 0x4B}},  // type 1, VSIP
    {0xBE02D185, 0xF312, 0x429B, {0xB5, 0x2F, 0x93, 0x4C, 0x3B, 0xF0, 0x24, 0xC6}},  // type 3, VCS
    {0x63EA481F, 0x28B7, 0x414F, {0xB0, 0x66, 0x11, 0x33, 0xDD, 0xC5, 0x0B, 0xFE}},  // type 4, Axis
    {0x599C86C4, 0xFA0A, 0x4873, {0xAC, 0xBA, 0xF2, 0xCA, 0xA2, 0xB7, 0x18, 0xDC}},  // type 5, UPnP
    {0x7099921A, 0x214B, 0x4EA1, {0xBC, 0x88, 0xC4, 0x1E, 0xFF, 0xCD, 0xE2, 0x49}},  // type 6, Generic
    {0x9F0FB7CF, 0x1107, 0x4353, {0x96, 0x96, 0xE3, 0xB4, 0x06, 0xC0, 0x3C, 0xFB}},  // type 7, GE
    {0xEE2AB287, 0xA632, 0x47E2, {0x90, 0x21, 0xE2, 0x59, 0xDE, 0xC3, 0xCC, 0xDD}},  // type 8, Sony
    {0x06B48439, 0x496D, 0x4E23, {0x9A, 0x75, 0xDD, 0x5D, 0xBB, 0xE8, 0x6E, 0xD0}},  // type 9, GEDVMRe
    {0x541F453A, 0x7401, 0x4150, {0x9E, 0x8E, 0xDD, 0x7A, 0x8F, 0x01, 0xFD, 0x39}},  // type 11, ZeroConf
    {0x5D3C92D4, 0xC02C, 0x43AB, {0x8C, 0x4D, 0x7C, 0xFF, 0xD6, 0x03, 0x2F, 0x80}},  // type 14, Acti
    {0xFF336628, 0xE052, 0x4AF1, {0x8E, 0xD6, 0x15, 0x1A, 0x52, 0xB3, 0x7E, 0xF5}},  // type 17, Vivotek
    {0x8057BC3E, 0x62E7, 0x4FC1, {0x88, 0x4C, 0x9B, 0x20, 0x3D, 0xF1, 0x35, 0x4D}},  // type 21, Arecont
    {0x5701F182, 0xE6B2, 0x4DD1, {0xB9, 0xE7, 0x73, 0x7A, 0xF2, 0x6C, 0x32, 0x9E}},  // type 22, Panasonic
    {0xA5A206BD, 0x4BB0, 0x410C, {0x91, 0xD6, 0x01, 0x8A, 0xC2, 0xD9, 0x1F, 0xBF}},  // type 23, GECamplusIP
    {0xE9AD4B8D, 0x0176, 0x4965, {0x93, 0x3E, 0x57, 0x11, 0xFF, 0x26, 0x97, 0x32}},  // type 24, GEMegapixel
    {0xB0E0F21B, 0x127E, 0x4A46, {0xAB, 0x73, 0x41, 0xEA, 0x30, 0xB7, 0xCB, 0xB0}},  // type 25, Veltrix
    {0x064F0823, 0x35B1, 0x40A4, {0xBE, 0x86, 0x42, 0x0B, 0xF2, 0x2B, 0xEB, 0x54}},  // type 28, GECamplus2IP
    {0x583B02C9, 0xB083, 0x46B4, {0x88, 0x8B, 0xBB, 0x19, 0xEB, 0x66, 0x1D, 0x99}},  // type 29, Pelco
    {0x91BB3CBE, 0x914F, 0x4650, {0x87, 0x8E, 0x3A, 0x7E, 0x92, 0xB7, 0x68, 0x8A}},  // type 34, IQeye
};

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
