// Blocks for key material in mappings of their own, out of core dumps and forked children.

#include "platform/SecretMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/AllocationFaults.h"
#include "platform/Errors.h"

namespace {

// One mapping per block, a whole number of pages:
//
//   | offset | size | meaning                                               |
//   |--------|------|-------------------------------------------------------|
//   | 0      | 8    | the mapping's length in bytes                         |
//   | 8      | 8    | unused, so that the caller's block is 16-byte aligned |
//   | 16     | n    | the caller's block, then the rest of the last page    |
constexpr std::size_t kHeaderSize = 16;

}  // namespace

extern "C" LPVOID WINAPI AllocSecretMemory(SIZE_T dwBytes) {
#if defined(EXTINFO_FAULT_INJECTION)
  if (TakePlatformFault(PlatformFaultAllocation) != ERROR_SUCCESS) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
#endif
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
  const std::size_t bytes = dwBytes == 0 ? 1 : dwBytes;
  if (bytes > SIZE_MAX - kHeaderSize - page) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::size_t length = (bytes + kHeaderSize + page - 1) / page * page;
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Both are advice: a kernel without them still gives the memory, which is then as private
  // as any other.
  (void)::madvise(mapping, length, MADV_DONTDUMP);
#if defined(MADV_WIPEONFORK)
  (void)::madvise(mapping, length, MADV_WIPEONFORK);
#endif
  std::memcpy(mapping, &length, sizeof length);
  return static_cast<unsigned char*>(mapping) + kHeaderSize;
}

extern "C" void WINAPI FreeSecretMemory(LPVOID lpBlock) {
  if (lpBlock == nullptr) return;
  unsigned char* mapping = static_cast<unsigned char*>(lpBlock) - kHeaderSize;
  std::size_t length = 0;
  std::memcpy(&length, mapping, sizeof length);
  // The pages go back to the system, which clears them before it hands them out again; they are
  // wiped here all the same, so that the bytes are gone the moment the block is.
  ::explicit_bzero(mapping, length);
  ::munmap(mapping, length);
}
