#pragma once
// Running out of memory in C++ code at the Nth allocation: a replacement of the global
// operator new that throws std::bad_alloc (the nothrow forms: answer null) when a planned failure
// is due, and counts every allocation. FailingNew.cpp is compiled into the test binaries that use
// it (extinfo_use_failing_new in cmake/Testing.cmake, which also sets what the
// sanitizer runtimes need), never into the shared test main, so that other binaries keep the
// library's own. Blocks of the platform's allocator (BSTR, task memory) are planned apart, with
// PlanPlatformAllocationFailure.

#include <functional>

namespace extinfo::test {

// How many times the program's code has called operator new (any plain or nothrow form) so far.
unsigned long long AllocationsMade();

// Runs `step` with the Nth allocation failing, N = 0, 1, 2 ... until a run in which no
// allocation failed; returns the number of runs that met a failure, and fails the test when
// there was none (a step that never allocates tests no failure path). The failure either
// comes out of `step` as std::bad_alloc or is handled inside it; after each run that met one,
// `failed` checks what the step left. std::bad_alloc in a run without a planned failure fails
// the test. `prepare` runs before each run, outside the planned failure.
int FailEachAllocation(const std::function<void()>& step, const std::function<void()>& failed,
                       const std::function<void()>& prepare = [] {});

}  // namespace extinfo::test
