// Blocks for key material in mappings of their own, out of core dumps and forked children.

#include "platform/SecretMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>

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

std::size_t PageSize() {
  static const std::size_t page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
  }();
  return page;
}

// Wiped one-page mappings kept for the next block: mapping and unmapping on every block made
// eight threads encrypting at once no faster than one (each unmap stops every thread of the
// process to flush its address translations). A key file of up to 16384 bits fits one page.
class SparePages {
 public:
  // A wiped page, or null when none is kept.
  void* Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_ > 0 ? pages_[--count_] : nullptr;
  }
  // Keeps a wiped page; false when there is no room (the caller unmaps it).
  bool Keep(void* page) {
    std::lock_guard<std::mutex> hold(lock_);
    if (count_ == kCapacity) return false;
    pages_[count_++] = page;
    return true;
  }

 private:
  static constexpr std::size_t kCapacity = 64;
  std::mutex lock_;  // held for the list alone, never across a system call
  void* pages_[kCapacity] = {};
  std::size_t count_ = 0;
};

// Never destroyed: blocks may be freed by static destructors that run after this file's.
SparePages& Spares() {
  static SparePages* spares = new SparePages;
  return *spares;
}

void* MapPages(std::size_t length) {
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // Both are advice: a kernel without them still gives the memory, which is then as private
  // as any other.
  (void)::madvise(mapping, length, MADV_DONTDUMP);
#if defined(MADV_WIPEONFORK)
  (void)::madvise(mapping, length, MADV_WIPEONFORK);
#endif
  return mapping;
}

}  // namespace

extern "C" LPVOID WINAPI AllocSecretMemory(SIZE_T dwBytes) {
#if defined(EXTINFO_FAULT_INJECTION)
  if (TakePlatformFault(PlatformFaultAllocation) != ERROR_SUCCESS) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
#endif
  const std::size_t page = PageSize();
  const std::size_t bytes = dwBytes == 0 ? 1 : dwBytes;
  if (bytes > SIZE_MAX - kHeaderSize - page) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::size_t length = (bytes + kHeaderSize + page - 1) / page * page;
  void* mapping = length == page ? Spares().Take() : nullptr;
  if (mapping == nullptr) mapping = MapPages(length);
  if (mapping == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(mapping, &length, sizeof length);
  return static_cast<unsigned char*>(mapping) + kHeaderSize;
}

extern "C" void WINAPI FreeSecretMemory(LPVOID lpBlock) {
  if (lpBlock == nullptr) return;
  unsigned char* mapping = static_cast<unsigned char*>(lpBlock) - kHeaderSize;
  std::size_t length = 0;
  std::memcpy(&length, mapping, sizeof length);
  // Wiped before anything else, whether the pages are kept or go back to the system.
  ::explicit_bzero(mapping, length);
  if (length == PageSize() && Spares().Keep(mapping)) return;
  ::munmap(mapping, length);
}
