#pragma once
// The one allocator of the platform's own blocks (BSTR, task memory, local memory), which
// honours a planned allocation failure (platform/AllocationFaults.h) and counts the live
// blocks of each kind (platform/AllocationCounters.h).

#include <cstddef>

namespace platform_internal {

enum class BlockKind { Bstr, TaskMemory, LocalMemory };

// malloc / calloc / realloc, or null when the planned failure is due. A size of 0 gives a
// block of one byte, so that a zero-size request still yields a distinct block.
void* Allocate(std::size_t bytes, BlockKind kind);
void* AllocateZeroed(std::size_t bytes, BlockKind kind);
// Resizes a live block (not null) of any kind; the live counts do not change. On failure the
// old block is left as it was.
void* Reallocate(void* block, std::size_t bytes);
// Frees a block of `kind`; nothing for null.
void Free(void* block, BlockKind kind);

}  // namespace platform_internal
