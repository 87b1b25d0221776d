// The platform's allocator, its planned failures and its counts of live blocks.

#include "Allocation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/AllocationCounters.h"
#include "platform/AllocationFaults.h"
#include "platform/Errors.h"

namespace {

// Live blocks per kind: allocated and not yet freed. Signed, so that a block freed twice shows
// as a count below the one a test started from.
std::atomic<LONG> g_liveBlocks[3];

std::atomic<LONG>& LiveBlocks(platform_internal::BlockKind kind) { return g_liveBlocks[static_cast<int>(kind)]; }

void* Counted(void* block, platform_internal::BlockKind kind) {
  if (block != nullptr) LiveBlocks(kind).fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

extern "C" LONG PlatformLiveBstrCount() {
  return LiveBlocks(platform_internal::BlockKind::Bstr).load(std::memory_order_relaxed);
}

extern "C" LONG PlatformLiveTaskMemoryCount() {
  return LiveBlocks(platform_internal::BlockKind::TaskMemory).load(std::memory_order_relaxed);
}

extern "C" LONG PlatformLiveLocalMemoryCount() {
  return LiveBlocks(platform_internal::BlockKind::LocalMemory).load(std::memory_order_relaxed);
}

#if defined(EXTINFO_FAULT_INJECTION)

namespace {

// One countdown per kind of operation.
struct PlannedFault {
  // Operations left before the planned failure; negative: none planned.
  std::atomic<int> left{-1};
  std::atomic<DWORD> error{ERROR_SUCCESS};
};

constexpr DWORD kFaultKinds = 4;
PlannedFault g_faults[kFaultKinds];

// True when this operation is the one planned to fail. Each operation takes one step of the
// countdown, so of two threads at once exactly one meets the failure.
bool FailureDue(PlannedFault& fault) {
  int left = fault.left.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (fault.left.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) return left == 0;
  }
  return false;
}

bool AllocationFails() { return FailureDue(g_faults[PlatformFaultAllocation]); }

}  // namespace

extern "C" void PlanPlatformFault(DWORD kind, int operationsBeforeFailure, DWORD error) {
  if (kind >= kFaultKinds) return;
  g_faults[kind].error.store(error, std::memory_order_relaxed);
  g_faults[kind].left.store(operationsBeforeFailure < 0 ? -1 : operationsBeforeFailure, std::memory_order_release);
}

extern "C" BOOL PlatformFaultPending(DWORD kind) {
  if (kind >= kFaultKinds) return FALSE;
  return g_faults[kind].left.load(std::memory_order_acquire) >= 0 ? TRUE : FALSE;
}

extern "C" DWORD TakePlatformFault(DWORD kind) {
  if (kind >= kFaultKinds || !FailureDue(g_faults[kind])) return ERROR_SUCCESS;
  return g_faults[kind].error.load(std::memory_order_relaxed);
}

extern "C" void PlanPlatformAllocationFailure(int allocationsBeforeFailure) {
  PlanPlatformFault(PlatformFaultAllocation, allocationsBeforeFailure, ERROR_NOT_ENOUGH_MEMORY);
}

extern "C" BOOL PlatformAllocationFailurePending() { return PlatformFaultPending(PlatformFaultAllocation); }

#else

namespace {
constexpr bool AllocationFails() { return false; }
}  // namespace

#endif  // EXTINFO_FAULT_INJECTION

namespace {

// A zeroed block this large comes from pages of its own (the C library maps every block above
// 32 MiB by itself) that no one has touched yet: the caller is about to write all of it.
constexpr std::size_t kHugePageWorthy = std::size_t{32} << 20;

// Asks that the untouched pages of `block` be backed by huge pages where the system lends them,
// so that writing it takes one fault per 2 MiB rather than per 4 KiB. Only whole pages inside
// the block are named; a system that declines changes nothing.
void OfferHugePages(void* block, std::size_t bytes) {
  const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + pageSize - 1) & ~(pageSize - 1);
  const std::uintptr_t end = (start + bytes) & ~(pageSize - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

namespace platform_internal {

void* Allocate(std::size_t bytes, BlockKind kind) {
  if (AllocationFails()) return nullptr;
  return Counted(std::malloc(bytes == 0 ? 1 : bytes), kind);
}

void* AllocateZeroed(std::size_t bytes, BlockKind kind) {
  if (AllocationFails()) return nullptr;
  void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (block != nullptr && bytes >= kHugePageWorthy) OfferHugePages(block, bytes);
  return Counted(block, kind);
}

void* Reallocate(void* block, std::size_t bytes) {
  if (AllocationFails()) return nullptr;
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void Free(void* block, BlockKind kind) {
  if (block == nullptr) return;
  LiveBlocks(kind).fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace platform_internal
