/* The binary layout a Windows client compiles against, checked when each Windows target builds:
 * the client header made by widl (ExtensionInfo_i.h, what the distribution gives C and C++
 * clients) must put every method of the two interfaces in the table slot of the method order of
 * include/ExtensionInfo.h, whatever the pointer width, and the interface integers keep their
 * Windows widths on both targets.
 *
 *   type          i686   x64
 *   DWORD, ULONG  4      4      (LONG too: Windows is LLP64, never the LP64 of Linux)
 *   INT           4      4
 *   VARIANT_BOOL  2      2
 *   pointer, BSTR 4      8      (a table slot is one pointer)
 *
 * Slots 0 to 2 are IUnknown's QueryInterface, AddRef and Release. */

#include <windows.h>

#include <stddef.h>

#include "ExtensionInfo_i.h"

#if defined(_WIN64)
_Static_assert(sizeof(void*) == 8, "x64: 64-bit pointers");
#else
_Static_assert(sizeof(void*) == 4, "i686: 32-bit pointers");
#endif
_Static_assert(sizeof(DWORD) == 4 && sizeof(ULONG) == 4 && sizeof(LONG) == 4, "interface integers are 32 bits");
_Static_assert(sizeof(INT) == 4, "INT is 32 bits");
_Static_assert(sizeof(VARIANT_BOOL) == 2, "VARIANT_BOOL is 16 bits");
_Static_assert(sizeof(BSTR) == sizeof(void*) && sizeof(OLECHAR) == 2, "BSTR is a pointer to UTF-16");
_Static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

#define SLOT(vtbl, method, slot) \
  _Static_assert(offsetof(vtbl, method) == (slot) * sizeof(void*), #method " is in slot " #slot " of " #vtbl)

SLOT(IExtensionManagerVtbl, QueryInterface, 0);
SLOT(IExtensionManagerVtbl, AddRef, 1);
SLOT(IExtensionManagerVtbl, Release, 2);
SLOT(IExtensionManagerVtbl, GetExtensionInstalled, 3);
SLOT(IExtensionManagerVtbl, GetExtensionName, 4);
SLOT(IExtensionManagerVtbl, GetExtensionGuid, 5);
SLOT(IExtensionManagerVtbl, GetAddUnitActiveXXmlCapsString, 6);
SLOT(IExtensionManagerVtbl, GetUnitManufacturerProductMapXmlString, 7);
SLOT(IExtensionManagerVtbl, GetDiscoveryGuid, 8);
SLOT(IExtensionManagerVtbl, GetFWUEGuid, 9);
SLOT(IExtensionManagerVtbl, GetMaxInstance, 10);
SLOT(IExtensionManagerVtbl, CreateExtension, 11);
SLOT(IExtensionManagerVtbl, DeleteExtension, 12);
SLOT(IExtensionManagerVtbl, GetExtensionInstanceGuidList, 13);
SLOT(IExtensionManagerVtbl, GetExtensionInstanceData, 14);
SLOT(IExtensionManagerVtbl, GetExtensionTypeList, 15);
SLOT(IExtensionManagerVtbl, EncryptPassword, 16);
SLOT(IExtensionManagerVtbl, GetExtensionsDependencyInfo, 17);
SLOT(IExtensionManagerVtbl, Shutdown, 18);
SLOT(IExtensionManagerVtbl, GetCameraPath, 19);
SLOT(IExtensionManagerVtbl, GetExtensionsPath, 20);
SLOT(IExtensionManagerVtbl, GetGenericPlusDriversPath, 21);
_Static_assert(sizeof(IExtensionManagerVtbl) == 22 * sizeof(void*), "IExtensionManager has 22 slots");

SLOT(IExtensionInfoVtbl, QueryInterface, 0);
SLOT(IExtensionInfoVtbl, AddRef, 1);
SLOT(IExtensionInfoVtbl, Release, 2);
SLOT(IExtensionInfoVtbl, GetExtensionInstalled, 3);
SLOT(IExtensionInfoVtbl, GetExtensionName, 4);
SLOT(IExtensionInfoVtbl, GetManufacturerName, 5);
SLOT(IExtensionInfoVtbl, GetExtensionGuid, 6);
SLOT(IExtensionInfoVtbl, GetExtensionHelpersGuid, 7);
SLOT(IExtensionInfoVtbl, GetUnitSpecificationsXmlPathString, 8);
SLOT(IExtensionInfoVtbl, GetAddUnitActiveXXmlCapsString, 9);
SLOT(IExtensionInfoVtbl, GetDiscoveryGuid, 10);
SLOT(IExtensionInfoVtbl, GetFWUEGuid, 11);
SLOT(IExtensionInfoVtbl, GetMaxInstance, 12);
SLOT(IExtensionInfoVtbl, GetExtensionDependencyInfo, 13);
_Static_assert(sizeof(IExtensionInfoVtbl) == 14 * sizeof(void*), "IExtensionInfo has 14 slots");

/* An object of the interface is its table pointer alone. */
_Static_assert(sizeof(IExtensionManager) == sizeof(void*) && offsetof(IExtensionManager, lpVtbl) == 0,
               "an interface is one table pointer");
_Static_assert(sizeof(IExtensionInfo) == sizeof(void*) && offsetof(IExtensionInfo, lpVtbl) == 0,
               "an interface is one table pointer");
