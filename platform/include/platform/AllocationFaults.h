#pragma once
// Planned faults, for tests of the failure paths of the platform's callers. Only a build with
// EXTINFO_FAULT_INJECTION (a test-only CMake option) has them: the installed library has no
// such entry points.
//
// The platform's own blocks (BSTR strings, task memory, local memory) come from one allocator.
// A planned allocation failure lets a test make exactly the Nth of them fail, as memory
// exhaustion would: the function then answers as it documents for exhausted memory (a null
// BSTR, FALSE, E_OUTOFMEMORY, ...). Blocks that C++ code of the platform allocates with new are
// not covered.
//
// The same countdown exists for three more kinds of operation, each failing with the Win32 code
// the test plans (the code the real call gives in that situation):
//
//   kind                    | counted at                                 | fails with
//   ------------------------+--------------------------------------------+---------------------------
//   PlatformFaultRegistry-  | RegCreateKey(Ex)W, RegSetValueExW,         | the planned code as the
//   Write                   | RegDeleteValueW, RegDeleteKeyW,            | function's result, nothing
//                           | RegDeleteTreeW, after the argument checks  | changed (ERROR_DISK_FULL,
//                           |                                            | ERROR_ACCESS_DENIED, ...)
//   PlatformFaultRegistry-  | RegOpenKey(Ex)W, RegQueryValueExW,         | the planned code as the
//   Read                    | RegEnumKeyExW, RegEnumValueW,              | function's result
//                           | RegQueryInfoKeyW; RegGetValueW through     |
//                           | the open and query it makes                |
//   PlatformFaultFileOpen   | every file open of the foundation's files  | FALSE with the planned code
//                           | and of the XML file load                   | as the last error
//
// A failure is planned per kind; all kinds count at once. Process-wide, and safe to use while
// other threads call: of two operations at once exactly one meets the failure.

#include "platform/Types.h"

#if defined(EXTINFO_FAULT_INJECTION)

extern "C" {

enum PlatformFaultKind : DWORD {
  PlatformFaultAllocation = 0,
  PlatformFaultRegistryWrite = 1,
  PlatformFaultRegistryRead = 2,
  PlatformFaultFileOpen = 3,
};

// After `operationsBeforeFailure` more operations of `kind` succeed, the next one fails with
// `error` (ignored for allocations); then they succeed again. A negative count cancels the
// planned failure of that kind.
EXTINFO_EXPORT void PlanPlatformFault(DWORD kind, int operationsBeforeFailure, DWORD error);
// TRUE while the planned failure of `kind` has not happened yet.
EXTINFO_EXPORT BOOL PlatformFaultPending(DWORD kind);
// Called by the operations themselves: ERROR_SUCCESS, or the planned code when this operation
// is the one planned to fail.
EXTINFO_EXPORT DWORD TakePlatformFault(DWORD kind);

// The allocation kind under its first names.
EXTINFO_EXPORT void PlanPlatformAllocationFailure(int allocationsBeforeFailure);
EXTINFO_EXPORT BOOL PlatformAllocationFailurePending();

}  // extern "C"

#endif  // EXTINFO_FAULT_INJECTION
