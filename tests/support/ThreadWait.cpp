#include "support/ThreadWait.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace extinfo::test {
namespace {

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

}  // namespace

long CurrentKernelThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

bool WaitUntilBlockedInLockWait(long threadId) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (SleepsInFutex(threadId)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace extinfo::test
