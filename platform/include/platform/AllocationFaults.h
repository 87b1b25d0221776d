#pragma once
// Planned allocation failures, for tests of the failure paths of the platform's callers.
//
// The platform's own blocks (BSTR strings, task memory, local memory) come from one allocator.
// A planned failure lets a test make exactly the Nth of them fail, as memory exhaustion would:
// the function then answers as it documents for exhausted memory (a null BSTR, FALSE,
// E_OUTOFMEMORY, ...). Blocks that C++ code of the platform allocates with new are not covered.

#include "platform/Types.h"

extern "C" {

// After `allocationsBeforeFailure` more allocations succeed, the next one fails; then
// allocations succeed again. A negative value cancels a planned failure. Process-wide.
EXTINFO_EXPORT void PlanPlatformAllocationFailure(int allocationsBeforeFailure);
// TRUE while a planned failure has not happened yet.
EXTINFO_EXPORT BOOL PlatformAllocationFailurePending();

}  // extern "C"
