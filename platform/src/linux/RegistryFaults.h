#pragma once
// The planned registry faults of the test build (platform/AllocationFaults.h), taken at the
// registry functions' entry, once their arguments and handle have passed: ERROR_SUCCESS, or the
// planned Win32 code this call answers with. Always ERROR_SUCCESS in other builds.

#include "platform/AllocationFaults.h"
#include "platform/Errors.h"

#include "RegistryStore.h"

namespace extinfo::platform::registry {

// A call that changes the store takes the planned write fault, one that only reads it the read fault.
inline LONG PlannedFault(Access access) {
#if defined(EXTINFO_FAULT_INJECTION)
  const DWORD kind = access == Access::Write ? PlatformFaultRegistryWrite : PlatformFaultRegistryRead;
  return static_cast<LONG>(TakePlatformFault(kind));
#else
  static_cast<void>(access);
  return ERROR_SUCCESS;
#endif
}

}  // namespace extinfo::platform::registry
