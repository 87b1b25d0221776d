#pragma once
// Type-library registration. On Linux from a description compiled into the module (there is no
// MIDL and no binary type library there); on Windows the module's TYPELIB resource 1, which the
// build compiles from the same description, is registered by the system (LoadTypeLibEx and
// RegisterTypeLib), which writes the same keys.
//
// Registration writes, under HKEY_CLASSES_ROOT (numbers in hexadecimal without leading zeros):
//   TypeLib\{LIBID}\<major>.<minor>                  default value: the help string
//   TypeLib\{LIBID}\<major>.<minor>\<lcid>\win64     default value: the module path (win32 on a
//                                                    32-bit build)
//   TypeLib\{LIBID}\<major>.<minor>\FLAGS            default value: "0"
//   TypeLib\{LIBID}\<major>.<minor>\HELPDIR          default value: the help folder
//   Interface\{IID}                                  default value: the interface name
//   Interface\{IID}\ProxyStubClsid                   "{00020424-0000-0000-C000-000000000046}"
//   Interface\{IID}\ProxyStubClsid32                 the same
//   Interface\{IID}\TypeLib                          default value: {LIBID}; value Version
//                                                    "<major>.<minor>"
// Unregistration removes exactly these, then the keys left empty by it, the LIBID key included.

#include <cstddef>
#include <span>

#include "platform/Errors.h"
#include "platform/Guid.h"
#include "platform/Types.h"

// {00020424-0000-0000-C000-000000000046}: the automation marshaler named as proxy/stub.
inline constexpr CLSID CLSID_PSOAInterface = {0x00020424, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct TypeLibInterface {
  const IID* iid;
  LPCOLESTR name;
};

struct TypeLibDescription {
  const GUID* libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  LPCOLESTR helpString;
  std::span<const TypeLibInterface> interfaces;
};

// Registers the library at `modulePath`; `helpFolder` null means the folder of `modulePath`.
// E_INVALIDARG for a null path; TYPE_E_REGISTRYACCESS when a registry write fails.
EXTINFO_EXPORT HRESULT RegisterTypeLibDescription(const TypeLibDescription& library, LPCOLESTR modulePath,
                                                  LPCOLESTR helpFolder);

// Removes what RegisterTypeLibDescription wrote. An interface key is removed only while it still
// names this library; keys that hold anything else are kept. S_OK also when nothing was there.
EXTINFO_EXPORT HRESULT UnregisterTypeLibDescription(const TypeLibDescription& library);
