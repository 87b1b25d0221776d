// Handles, mutexes and waits with the Windows rules.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Synchronization.h"

namespace {

// Checks handle values, mutex ownership, waits and thread ids. A mutex belongs to a thread and its
// owner can take it again, so whether it is free can only be asked from another thread, mostly
// with a wait of zero time. This helper runs a function on a new thread and joins it, so values
// written through references can be read afterwards without a lock. The thread has also ended by
// then, which the test of an abandoned mutex relies on. Blocks left out on Windows cover behaviour
// that differs there.
template <class F>
void OnOtherThread(F f) {
  std::thread(f).join();
}

// The mutex starts without an owner, and its handle is closed at the end of the scope, also when a
// fatal check leaves the test early.
struct Mutex {
  Mutex() : handle(CreateMutexW(nullptr, FALSE, nullptr)) {}
  ~Mutex() { CloseHandle(handle); }
  HANDLE handle;
};

TEST(Handles, AreNonNullMultiplesOfFour) {
  Mutex a, b;
  ASSERT_NE(a.handle, nullptr);
  ASSERT_NE(b.handle, nullptr);
  EXPECT_NE(a.handle, b.handle);
  // Windows keeps the two lowest bits of a handle clear for the application's own use.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.handle) % 4, 0u);
  EXPECT_NE(a.handle, INVALID_HANDLE_VALUE);
}

#if !defined(_WIN32)
// The Linux stand-in never hands a closed handle's value out again; Windows reuses handle
// values, so there a closed handle may name the next object.
TEST(Handles, AClosedHandleStaysInvalidWhenItsSlotIsReused) {
  HANDLE first = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(first));
  HANDLE second = CreateMutexW(nullptr, FALSE, nullptr);  // takes the freed slot
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second) << "a new generation";
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReleaseMutex(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(first));
  // The calls on the old handle must not have reached the new mutex: it is still free and can be
  // taken at once.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "the new mutex is untouched";
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_TRUE(CloseHandle(second));
}
#endif

#if !defined(_WIN32)
// Values the Linux stand-in never handed out; on Windows INVALID_HANDLE_VALUE is the process's
// own pseudo-handle (a wait on it never ends) and any other value may name a real object.
TEST(Handles, MadeUpValuesAreRefusedWithoutBeingTouched) {
  // The values are null, the invalid handle, two multiples of four that were never handed out, and
  // 0x100000003, which is not a multiple of four.
  const HANDLE madeUp[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(std::uintptr_t{0x1234}),
                           reinterpret_cast<HANDLE>(std::uintptr_t{0x7FFF00000004}),
                           reinterpret_cast<HANDLE>(std::uintptr_t{0x100000003})};
  for (HANDLE handle : madeUp) {
    SetLastError(0);
    // The wait has no time limit, so a handle must be refused before any waiting starts; otherwise
    // the test would hang.
    EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_FALSE(ReleaseMutex(handle));
  }
}
#endif

TEST(Mutexes, AreRecursiveForTheirOwnerAndRefuseOthers) {
  Mutex mutex;
  EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.handle, INFINITE), WAIT_OBJECT_0);
  DWORD other = 0;
  // The start values are the opposite of what is expected, so a call that never ran would be
  // noticed.
  BOOL released = TRUE;
  DWORD releaseError = 0;
  OnOtherThread([&] {
    other = WaitForSingleObject(mutex.handle, 0);
    released = ReleaseMutex(mutex.handle);
    // The last error is kept per thread, so it has to be read on the thread whose release failed.
    releaseError = GetLastError();
  });
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_FALSE(released);
  EXPECT_EQ(releaseError, ERROR_NOT_OWNER);
  // Two successful waits need two releases. Only then is the mutex free, and a third release
  // fails.
  EXPECT_TRUE(ReleaseMutex(mutex.handle));
  EXPECT_TRUE(ReleaseMutex(mutex.handle));
  EXPECT_FALSE(ReleaseMutex(mutex.handle)) << "released as often as taken";
  OnOtherThread([&] {
    other = WaitForSingleObject(mutex.handle, 0);
    // The thread gives the mutex back before it ends, or the mutex would count as abandoned.
    if (other == WAIT_OBJECT_0) ReleaseMutex(mutex.handle);
  });
  EXPECT_EQ(other, WAIT_OBJECT_0);
}

TEST(Mutexes, AnInitialOwnerHoldsItFromTheStart) {
  // The creating thread owns the mutex without a wait, so a single release frees it.
  HANDLE handle = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(handle, nullptr);
  DWORD other = 0;
  OnOtherThread([&] { other = WaitForSingleObject(handle, 0); });
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(handle));
  EXPECT_TRUE(CloseHandle(handle));
}

#if !defined(_WIN32)
// The Linux stand-in has no named objects; Windows has.
TEST(Mutexes, NamedMutexesAreNotSupported) {
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\Name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}
#endif

TEST(Mutexes, AWaitAfterTheOwnerDiedIsAbandonedAndOwnsTheMutex) {
  Mutex mutex;
  // The thread ends while it holds the mutex, which leaves it abandoned.
  OnOtherThread([&] { WaitForSingleObject(mutex.handle, 0); });
  // WAIT_ABANDONED still makes the caller the owner, so a release is due as after a normal wait.
  // The limit of one second keeps a failure from hanging the test.
  EXPECT_EQ(WaitForSingleObject(mutex.handle, 1000), WAIT_ABANDONED);
  DWORD other = 0;
  OnOtherThread([&] { other = WaitForSingleObject(mutex.handle, 0); });
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex.handle));
  EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0) << "consistent again";
  EXPECT_TRUE(ReleaseMutex(mutex.handle));
}

TEST(Mutexes, ATimedWaitEndsWithATimeOutNotBefore) {
  Mutex mutex;
  ASSERT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);
  DWORD result = 0;
  std::chrono::steady_clock::duration waited{};
  // The wait runs on another thread because the owner would get its own mutex again at once. The
  // clock is read inside that thread, so the time to start it is not counted.
  OnOtherThread([&] {
    const auto start = std::chrono::steady_clock::now();
    result = WaitForSingleObject(mutex.handle, 50);
    waited = std::chrono::steady_clock::now() - start;
  });
  EXPECT_EQ(result, WAIT_TIMEOUT);
  // Only the lower limit is checked, since a busy machine may wake the thread later.
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_TRUE(ReleaseMutex(mutex.handle));
}

TEST(Mutexes, AMutexClosedWhileAnotherThreadHoldsItLivesUntilReleased) {
  HANDLE handle = CreateMutexW(nullptr, FALSE, nullptr);
  bool held = false, closed = false;
  // The step fixes the order: 1 means the owner holds the mutex, and 2 means the handle is closed
  // and the owner may go on. The plain flag set by the owner is read only after the join.
  std::atomic<int> step{0};
  std::thread owner([&] {
    held = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    step = 1;
    while (step != 2) std::this_thread::yield();
    ReleaseMutex(handle);  // the handle is closed: the release fails, the mutex goes when the thread ends
  });
  while (step != 1) std::this_thread::yield();
  closed = CloseHandle(handle);
  step = 2;
  owner.join();
  EXPECT_TRUE(held);
  EXPECT_TRUE(closed);
  // The handle is invalid from the moment it was closed, even though a thread still held the mutex
  // then.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  // Closing another handle retires the mutex that was left behind.
  HANDLE other = CreateMutexW(nullptr, FALSE, nullptr);
  EXPECT_TRUE(CloseHandle(other));
}

TEST(Threads, HaveDistinctKernelIds) {
  const DWORD self = GetCurrentThreadId();
  DWORD other = 0;
  OnOtherThread([&] { other = GetCurrentThreadId(); });
  EXPECT_NE(self, 0u);
  // The calling thread is alive throughout, so its id cannot have been reused for the other
  // thread.
  EXPECT_NE(other, self);
  EXPECT_EQ(GetCurrentThreadId(), self);
}

}  // namespace
