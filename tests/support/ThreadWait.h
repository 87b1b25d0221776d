#pragma once
// Knowing that another thread of the test is blocked inside a wait, rather than only about to
// call it: a test of what wakes a waiter proves nothing when the waiter arrives after the event.

namespace extinfo::test {

// The kernel's id of the calling thread.
long CurrentKernelThreadId();

// Waits until thread `threadId` (a CurrentKernelThreadId of this process) sleeps in the
// kernel's wait for a lock (on Linux the futex system call, which every blocking lock and
// condition wait ends in; on Windows a sleep, seen as processor time that stops growing),
// polling its state; false when that has not happened within a minute.
bool WaitUntilBlockedInLockWait(long threadId);

}  // namespace extinfo::test
