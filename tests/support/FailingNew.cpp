#include "support/FailingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

namespace {

// Allocations left before the planned failure; negative: none planned. The tests that plan
// failures run them on one thread; the counters are atomic only so that other threads of the
// process may allocate meanwhile without a data race.
std::atomic<long long> allocationsBeforeFailure{-1};
std::atomic<bool> failureHappened{false};
std::atomic<unsigned long long> allocationsMade{0};

// Counts the allocation; true when it is the one planned to fail.
bool PlannedFailureDue() noexcept {
  allocationsMade.fetch_add(1, std::memory_order_relaxed);
  const long long left = allocationsBeforeFailure.load(std::memory_order_relaxed);
  if (left == 0) {
    allocationsBeforeFailure.store(-1, std::memory_order_relaxed);
    failureHappened.store(true, std::memory_order_relaxed);
    return true;
  }
  if (left > 0) allocationsBeforeFailure.store(left - 1, std::memory_order_relaxed);
  return false;
}

}  // namespace

#if defined(EXTINFO_FAILING_NEW_WRAPPED)
// clang's static ThreadSanitizer runtime brings strong definitions of operator new and delete,
// linked whole into every program, so a second definition cannot be linked. Instead the linker
// sends every call of the program's own code to the __wrap_ forms below (--wrap, set by
// extinfo_use_failing_new), which plan their failure and then allocate with the runtime's own
// operator new (__real_); the runtime's operator delete frees what it allocated.
extern "C" {
void* __real__Znwm(std::size_t size);
void* __real__Znam(std::size_t size);
void* __real__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;
void* __real__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;

void* __wrap__Znwm(std::size_t size) {
  if (PlannedFailureDue()) throw std::bad_alloc();
  return __real__Znwm(size);
}
void* __wrap__Znam(std::size_t size) {
  if (PlannedFailureDue()) throw std::bad_alloc();
  return __real__Znam(size);
}
void* __wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept {
  if (PlannedFailureDue()) return nullptr;
  return __real__ZnwmRKSt9nothrow_t(size, tag);
}
void* __wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept {
  if (PlannedFailureDue()) return nullptr;
  return __real__ZnamRKSt9nothrow_t(size, tag);
}
}
#else
// Elsewhere (GCC's runtimes and the C++ library are shared libraries, and clang's address
// sanitizer defines its operators weak) the program's own definitions replace the library's.
namespace {

void* AllocateOrNull(std::size_t size) noexcept {
  if (PlannedFailureDue()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* block = AllocateOrNull(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#endif

namespace extinfo::test {

unsigned long long AllocationsMade() { return allocationsMade.load(std::memory_order_relaxed); }

int FailEachAllocation(const std::function<void()>& step, const std::function<void()>& failed,
                       const std::function<void()>& prepare) {
  for (int failing = 0;; ++failing) {
    prepare();
    failureHappened = false;
    allocationsBeforeFailure = failing;
    bool threw = false;
    try {
      step();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    allocationsBeforeFailure = -1;
    if (!failureHappened) {
      EXPECT_FALSE(threw) << "std::bad_alloc without a planned failure, run " << failing;
      EXPECT_GT(failing, 0) << "no allocation of the step was made to fail";
      return failing;
    }
    failed();
  }
}

}  // namespace extinfo::test
