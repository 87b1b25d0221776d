#pragma once
// The one allocator of the platform's own blocks (BSTR, task memory, local memory), which
// honours a planned allocation failure (platform/AllocationFaults.h).

#include <cstddef>

namespace platform_internal {

// malloc / calloc / realloc, or null when the planned failure is due. A size of 0 gives a
// block of one byte, so that a zero-size request still yields a distinct block.
void* Allocate(std::size_t bytes);
void* AllocateZeroed(std::size_t bytes);
// On failure the old block is left as it was.
void* Reallocate(void* block, std::size_t bytes);
void Free(void* block);

}  // namespace platform_internal
