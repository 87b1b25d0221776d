#include "support/FailingNew.h"

#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

namespace {

// Allocations left before the planned failure; negative: none planned. The tests that plan
// failures run them on one thread.
long long allocationsBeforeFailure = -1;
bool failureHappened = false;

void* Allocate(std::size_t size) {
  // Disarmed before the throw, so that allocations made while the exception is handled succeed.
  // With 2 planned, two allocations pass and the third throws.
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    failureHappened = true;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  // malloc(0) may return null, which would look like exhausted memory.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// Every form of the plain and array operators is replaced, the non-throwing ones too (GoogleTest
// allocates with them), so that no block is given by one allocator and freed by another.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace extinfo::test {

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
    // A countdown the step did not use up must not hit the checks below.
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
