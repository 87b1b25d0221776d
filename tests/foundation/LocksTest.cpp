// The exception object, the recursive critical section, the guard and the mutex handles with
// their owner-died report.

#include "foundation/Mutex.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/CriticalSection.h"
#include "foundation/Exception.h"
#include "foundation/Guard.h"
#include "platform/Errors.h"
#include "support/ThreadWait.h"

namespace {

// Runs `body` on another thread and waits for it.
template <typename Body>
void OnOtherThread(Body body) {
  // The join ends the thread before the helper returns, so a body may capture the test's locals by
  // reference and the test may read plain, non-atomic variables afterwards.
  std::thread thread(body);
  thread.join();
}

// --- TException ------------------------------------------------------------------------------

TEST(Exception, ADefaultOneHasTheNullMessage) {
  TException exception;
  // Starts with a text so that the null buffer below shows GetMessage replaced it rather than left
  // it alone.
  TStringEx message(u"previous");
  EXPECT_TRUE(exception.GetMessage(message));
  EXPECT_TRUE(message.IsEmpty());
  EXPECT_EQ(message.GetBuffer(), nullptr);
}

TEST(Exception, MessagesAreCopied) {
  TException original(u"first");
  TException copy(original);
  original.SetMessage(u"second");
  TStringEx message;
  copy.GetMessage(message);
  EXPECT_TRUE(message == u"first");

  copy = original;
  // Self-assignment through a reference: the text must survive, which it would not if the old text
  // were freed before the new one was copied.
  TException& same = copy;
  copy = same;
  copy.GetMessage(message);
  EXPECT_TRUE(message == u"second");
}

// --- TCriticalSection and TGuard -------------------------------------------------------------

TEST(CriticalSection, TheOwnerMayEnterAgainAndOthersWaitUntilItLeftAsOften) {
  TCriticalSection section;
  section.Enter();
  section.Enter();
  // Starts true, so the check for false passes only if the other thread really ran and was
  // refused.
  bool enteredByOther = true;
  OnOtherThread([&] { enteredByOther = section.TryEnter(); });
  EXPECT_FALSE(enteredByOther);

  // Two Enters and one Leave keep one level, so the other thread must still be refused.
  section.Leave();
  OnOtherThread([&] { enteredByOther = section.TryEnter(); });
  EXPECT_FALSE(enteredByOther);

  section.Leave();
  OnOtherThread([&] {
    // Ownership belongs to the thread that entered, so the helper thread has to leave again itself
    // before it ends.
    enteredByOther = section.TryEnter();
    if (enteredByOther) section.Leave();
  });
  EXPECT_TRUE(enteredByOther);
}

TEST(Guard, LeavesTheSectionAtTheEndOfTheScope) {
  TCriticalSection section;
  {
    // The test enters and the guard only takes over the leaving. If the guard entered too, the
    // section would be held twice, and the one Leave at the scope's end would not free it.
    section.Enter();
    TGuard guard(&section);
    bool entered = true;
    OnOtherThread([&] { entered = section.TryEnter(); });
    EXPECT_FALSE(entered);
  }
  bool entered = false;
  OnOtherThread([&] {
    entered = section.TryEnter();
    if (entered) section.Leave();
  });
  EXPECT_TRUE(entered);
}

TEST(Guard, ReleasesTheMutexAtTheEndOfTheScope) {
  TMutexHolder mutex(TMutex_Create());
  ASSERT_TRUE(mutex);
  {
    // As with the section, the lock is taken before the guard is made. A timeout of 0 asks without
    // waiting.
    ASSERT_EQ(TMutex_Acquire(mutex.get(), 0), TMutexWaitSignalled);
    TGuard guard(mutex.get());
  }
  DWORD result = 0;
  OnOtherThread([&] {
    result = TMutex_Acquire(mutex.get(), 0);
    if (result == TMutexWaitSignalled) TMutex_Release(mutex.get());
  });
  EXPECT_EQ(result, TMutexWaitSignalled);
}

TEST(Guard, WithNeitherLockReleasesNothing) {
  // The guard is never told of this section, so the level held here must outlast the guard's
  // destructor.
  TCriticalSection section;
  section.Enter();
  { TGuard guard(nullptr, nullptr); }
  // Still held once: one Leave makes it free for another thread.
  bool entered = true;
  OnOtherThread([&] { entered = section.TryEnter(); });
  EXPECT_FALSE(entered);
  section.Leave();
}

// --- TMutex ----------------------------------------------------------------------------------

TEST(Mutex, IsNotOwnedWhenCreatedAndIsRecursiveForItsOwner) {
  TMutexHolder mutex(TMutex_Create());
  ASSERT_TRUE(mutex);
  EXPECT_EQ(TMutex_Acquire(mutex.get(), 0), TMutexWaitSignalled);
  // The owner's second acquire must return at once even with an infinite timeout; without
  // recursion the test would hang here.
  EXPECT_EQ(TMutex_Acquire(mutex.get(), TMutexInfinite), TMutexWaitSignalled);
  EXPECT_TRUE(TMutex_Release(mutex.get()));

  DWORD result = 0;
  // Two acquisitions less one release leave one level, so the other thread's attempt times out.
  OnOtherThread([&] { result = TMutex_Acquire(mutex.get(), 0); });
  EXPECT_EQ(result, TMutexWaitTimeout);

  EXPECT_TRUE(TMutex_Release(mutex.get()));
  // Clearing the last error proves that the code read below was set by this release, the third for
  // two acquisitions.
  SetLastError(0);
  EXPECT_FALSE(TMutex_Release(mutex.get()));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(Mutex, ATimedWaitOnAMutexHeldElsewhereTimesOut) {
  TMutexHolder mutex(TMutex_Create());
  ASSERT_EQ(TMutex_Acquire(mutex.get(), 0), TMutexWaitSignalled);
  DWORD result = 0;
  // A non-zero timeout makes the call wait, unlike 0. The holder is itself waiting in the join, so
  // the mutex cannot come free meanwhile.
  OnOtherThread([&] { result = TMutex_Acquire(mutex.get(), 30); });
  EXPECT_EQ(result, TMutexWaitTimeout);
  EXPECT_TRUE(TMutex_Release(mutex.get()));
}

TEST(Mutex, OnlyTheOwnerMayReleaseIt) {
  TMutexHolder mutex(TMutex_Create());
  ASSERT_EQ(TMutex_Acquire(mutex.get(), 0), TMutexWaitSignalled);
  bool released = true;
  DWORD error = 0;
  OnOtherThread([&] {
    released = TMutex_Release(mutex.get());
    // The last error is kept per thread, so it has to be read on the thread whose release failed.
    error = GetLastError();
  });
  EXPECT_FALSE(released);
  EXPECT_EQ(error, ERROR_NOT_OWNER);
  EXPECT_TRUE(TMutex_Release(mutex.get()));
}

TEST(Mutex, AThreadThatEndsHoldingItLeavesItAbandonedToTheNextOwner) {
  TMutexHolder mutex(TMutex_Create());
  DWORD taken = 0;
  // Held twice, so the whole recursion is abandoned, not only one level.
  OnOtherThread([&] {
    taken = TMutex_Acquire(mutex.get(), 0);
    TMutex_Acquire(mutex.get(), 0);
  });
  ASSERT_EQ(taken, TMutexWaitSignalled);

  // The owner was joined above, so it is already gone and the report is ready; the bounded timeout
  // only keeps a failure from hanging the test.
  EXPECT_EQ(TMutex_Acquire(mutex.get(), 1000), TMutexWaitAbandoned);
  // The new owner holds it with one level, as after any acquisition.
  DWORD other = 0;
  OnOtherThread([&] { other = TMutex_Acquire(mutex.get(), 0); });
  EXPECT_EQ(other, TMutexWaitTimeout);
  EXPECT_TRUE(TMutex_Release(mutex.get()));
  // Had the dead thread's two levels been handed on, this second release would succeed too.
  EXPECT_FALSE(TMutex_Release(mutex.get()));

  // Once released it is an ordinary mutex again.
  OnOtherThread([&] {
    other = TMutex_Acquire(mutex.get(), 0);
    if (other == TMutexWaitSignalled) TMutex_Release(mutex.get());
  });
  EXPECT_EQ(other, TMutexWaitSignalled);
}

TEST(Mutex, AWaiterBlockedOnAnOwnerThatDiesIsWokenWithTheAbandonedReport) {
  TMutexHolder mutex(TMutex_Create());
  // These flags are polled while both threads run, so they must be atomic. The order is: the owner
  // takes the mutex, the waiter blocks on it, and only then may the owner end.
  std::atomic<bool> ownerHasIt{false};
  std::atomic<bool> ownerMayEnd{false};
  std::thread owner([&] {
    TMutex_Acquire(mutex.get(), TMutexInfinite);
    ownerHasIt = true;
    while (!ownerMayEnd) std::this_thread::yield();
  });
  while (!ownerHasIt) std::this_thread::yield();
  DWORD result = 0;
  std::atomic<long> waiterId{0};
  std::thread waiter([&] {
    // The id has to be published before the acquire, because the waiter cannot do it once it
    // sleeps. Zero means that it is not known yet.
    waiterId = extinfo::test::CurrentKernelThreadId();
    result = TMutex_Acquire(mutex.get(), TMutexInfinite);
    if (result == TMutexWaitAbandoned) TMutex_Release(mutex.get());
  });
  while (waiterId == 0) std::this_thread::yield();
  // The owner ends only once the waiter sleeps inside its wait, so that the wait itself must be
  // woken by the owner's end (an acquire after the end would see the abandonment without waiting).
  EXPECT_TRUE(extinfo::test::WaitUntilBlockedInLockWait(waiterId)) << "the waiter never blocked";
  ownerMayEnd = true;
  owner.join();
  // `result` is a plain variable, so it may be read only after this join.
  waiter.join();
  EXPECT_EQ(result, TMutexWaitAbandoned);
}

TEST(Mutex, ClosedAndNullHandlesFailWithInvalidHandle) {
  // A raw handle and not a TMutexHolder, because the test closes it itself and goes on using the
  // stale value.
  TMutex mutex = TMutex_Create();
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(TMutex_Close(mutex));

  SetLastError(0);
  EXPECT_EQ(TMutex_Acquire(mutex, 0), TMutexWaitFailed);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(TMutex_Release(mutex));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(TMutex_Close(mutex));
  EXPECT_EQ(TMutex_Acquire(nullptr, 0), TMutexWaitFailed);
  EXPECT_FALSE(TMutex_Close(nullptr));
}

TEST(Mutex, ClosingAHandleHeldByAnotherThreadInvalidatesItSafely) {
  TMutex mutex = TMutex_Create();
  std::atomic<bool> held{false};
  std::atomic<bool> closed{false};
  bool releasedAfterClose = true;
  std::thread owner([&] {
    TMutex_Acquire(mutex, 0);
    held = true;
    while (!closed) std::this_thread::yield();
    // The owner releases a handle that was closed under it; the call must report failure although
    // this thread did acquire the mutex.
    releasedAfterClose = TMutex_Release(mutex);
  });
  while (!held) std::this_thread::yield();
  EXPECT_TRUE(TMutex_Close(mutex));
  // Set only after the close has returned, so that the owner's release is sure to come later.
  closed = true;
  owner.join();
  EXPECT_FALSE(releasedAfterClose);
}

TEST(Mutex, TheHolderClosesItsHandleAndKeepsTheLastError) {
  TMutex raw = TMutex_Create();
  {
    // The holder's destructor closes the handle between setting and reading the last error, and
    // that close must not disturb the code. The failing acquire at the end shows that the handle
    // really was closed.
    TMutexHolder holder(raw);
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(TMutex_Acquire(raw, 0), TMutexWaitFailed);
}

}  // namespace
