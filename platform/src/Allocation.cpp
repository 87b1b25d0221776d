// The platform's allocator and its planned failures.

#include "Allocation.h"

#include <atomic>
#include <cstdlib>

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

}  // namespace

extern "C" void PlanPlatformAllocationFailure(int allocationsBeforeFailure) {
  g_allocationsBeforeFailure.store(allocationsBeforeFailure < 0 ? -1 : allocationsBeforeFailure,
                                   std::memory_order_relaxed);
}

extern "C" BOOL PlatformAllocationFailurePending() {
  return g_allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 ? TRUE : FALSE;
}

namespace platform_internal {

void* Allocate(std::size_t bytes) {
  if (FailureDue()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* AllocateZeroed(std::size_t bytes) {
  if (FailureDue()) return nullptr;
  return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void* Reallocate(void* block, std::size_t bytes) {
  if (FailureDue()) return nullptr;
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void Free(void* block) { std::free(block); }

}  // namespace platform_internal
