#pragma once
// The planned registry faults of the test build (platform/AllocationFaults.h), taken at the
// registry functions' entry, once their arguments and handle have passed: ERROR_SUCCESS, or the
// planned Win32 code this call answers with. Always ERROR_SUCCESS in other builds.

#include "platform/AllocationFaults.h"
#include "platform/Errors.h"

namespace extinfo::platform::registry {

inline LONG PlannedWriteFault() {
#if defined(EXTINFO_FAULT_INJECTION)
  return static_cast<LONG>(TakePlatformFault(PlatformFaultRegistryWrite));
#else
  return ERROR_SUCCESS;
#endif
}

inline LONG PlannedReadFault() {
#if defined(EXTINFO_FAULT_INJECTION)
  return static_cast<LONG>(TakePlatformFault(PlatformFaultRegistryRead));
#else
  return ERROR_SUCCESS;
#endif
}

}  // namespace extinfo::platform::registry
