#include "support/ThreadWait.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace extinfo::test {
namespace {

#if defined(_WIN32)
// Windows shows another thread's wait only through its native interface. What it does show is
// the processor time a thread has used: a thread that is alive and has used none across several
// polls sleeps, and the only sleep the waiting threads of these tests reach is their lock wait.
// (A thread that was merely not scheduled for that long is taken for a sleeper; the test then
// still passes, it only proves less.)
class SleepWatch {
 public:
  explicit SleepWatch(long threadId)
      : thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(threadId))) {}
  ~SleepWatch() {
    if (thread != nullptr) ::CloseHandle(thread);
  }
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

  // False once the thread cannot be watched (gone, or it ended).
  bool Poll() {
    if (thread == nullptr || ::WaitForSingleObject(thread, 0) != WAIT_TIMEOUT) return false;
    FILETIME creation, exit, kernel, user;
    if (!::GetThreadTimes(thread, &creation, &exit, &kernel, &user)) return false;
    const unsigned long long used = Ticks(kernel) + Ticks(user);
    quietPolls = used == lastUsed ? quietPolls + 1 : 0;
    lastUsed = used;
    return true;
  }
  bool Sleeps() const { return quietPolls >= kQuietPolls; }

 private:
  static constexpr int kQuietPolls = 5;  // of 10 ms each
  static unsigned long long Ticks(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  }
  HANDLE thread;
  unsigned long long lastUsed = ~0ull;
  int quietPolls = 0;
};
#else
// /proc/self/task/<id>/syscall starts with the number of the system call the thread is blocked
// in ("running" while it runs); /proc/self/task/<id>/stat gives its state after the name.
bool SleepsInFutex(long threadId) {
  const std::string task = "/proc/self/task/" + std::to_string(threadId);
  std::ifstream syscallFile(task + "/syscall");
  long number = -1;
  if (!(syscallFile >> number) || number != SYS_futex) return false;
  std::ifstream statFile(task + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const std::size_t nameEnd = stat.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S';
}

#endif

}  // namespace

#if defined(_WIN32)
long CurrentKernelThreadId() { return static_cast<long>(::GetCurrentThreadId()); }

bool WaitUntilBlockedInLockWait(long threadId) {
  SleepWatch watch(threadId);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline && watch.Poll()) {
    if (watch.Sleeps()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
#else
long CurrentKernelThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

bool WaitUntilBlockedInLockWait(long threadId) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (SleepsInFutex(threadId)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
#endif

}  // namespace extinfo::test
