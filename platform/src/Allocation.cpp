// The platform's allocator and its planned failures.

#include "Allocation.h"

#include <atomic>
#include <cstdlib>

#include "platform/AllocationCounters.h"
#include "platform/AllocationFaults.h"

namespace {

// Allocations left before the planned failure; negative: none planned.
std::atomic<int> g_allocationsBeforeFailure{-1};

// True when this allocation is the one planned to fail. Each allocation takes one step of the
// countdown, so of two threads allocating at once exactly one meets the failure.
bool FailureDue() {
  int left = g_allocationsBeforeFailure.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (g_allocationsBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return left == 0;
  }
  return false;
}

// Live blocks per kind: allocated and not yet freed. Signed, so that a block freed twice shows
// as a count below the one a test started from.
std::atomic<LONG> g_liveBlocks[3];

std::atomic<LONG>& LiveBlocks(platform_internal::BlockKind kind) { return g_liveBlocks[static_cast<int>(kind)]; }

void* Counted(void* block, platform_internal::BlockKind kind) {
  if (block != nullptr) LiveBlocks(kind).fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

extern "C" void PlanPlatformAllocationFailure(int allocationsBeforeFailure) {
  g_allocationsBeforeFailure.store(allocationsBeforeFailure < 0 ? -1 : allocationsBeforeFailure,
                                   std::memory_order_relaxed);
}

extern "C" BOOL PlatformAllocationFailurePending() {
  return g_allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 ? TRUE : FALSE;
}

extern "C" LONG PlatformLiveBstrCount() {
  return LiveBlocks(platform_internal::BlockKind::Bstr).load(std::memory_order_relaxed);
}

extern "C" LONG PlatformLiveTaskMemoryCount() {
  return LiveBlocks(platform_internal::BlockKind::TaskMemory).load(std::memory_order_relaxed);
}

extern "C" LONG PlatformLiveLocalMemoryCount() {
  return LiveBlocks(platform_internal::BlockKind::LocalMemory).load(std::memory_order_relaxed);
}

namespace platform_internal {

void* Allocate(std::size_t bytes, BlockKind kind) {
  if (FailureDue()) return nullptr;
  return Counted(std::malloc(bytes == 0 ? 1 : bytes), kind);
}

void* AllocateZeroed(std::size_t bytes, BlockKind kind) {
  if (FailureDue()) return nullptr;
  return Counted(std::calloc(bytes == 0 ? 1 : bytes, 1), kind);
}

void* Reallocate(void* block, std::size_t bytes) {
  if (FailureDue()) return nullptr;
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void Free(void* block, BlockKind kind) {
  if (block == nullptr) return;
  LiveBlocks(kind).fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace platform_internal
