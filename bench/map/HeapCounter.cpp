/*
 * Replaces the process's allocation functions with wrappers that hand each request to glibc's own
 * entry points and, while a flag is on, keep a running total of usable bytes and its highest
 * value. Blocks are added once obtained and subtracted before release, because their size can be
 * read only while they are live. The totals are shared atomics, so threads update them without a
 * lock.
 */
#include "HeapCounter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> inUse{0};
std::atomic<std::int64_t> peak{0};

// fetch_add returns the total before the addition, so the size is added again: with 1000 bytes in
// use, a block of 24 gives 1024. A failed exchange reloads high, and the loop ends once peak is at
// least now.
void Count(void* block) {
  if (block == nullptr || !counting.load(std::memory_order_relaxed)) return;
  const std::int64_t now = inUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                           static_cast<std::int64_t>(malloc_usable_size(block));
  std::int64_t high = peak.load(std::memory_order_relaxed);
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
}

void Uncount(void* block) {
  if (block != nullptr && counting.load(std::memory_order_relaxed))
    inUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  Count(block);
  return block;
}

void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  Count(block);
  return block;
}

void* realloc(void* block, std::size_t size) {
  // Must come first: __libc_realloc may release or resize the block, after which its old size is
  // lost.
  Uncount(block);
  void* moved = __libc_realloc(block, size);
  // A failed realloc keeps the old block.
  Count(moved != nullptr || size == 0 ? moved : block);
  return moved;
}

void free(void* block) {
  Uncount(block);
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
  void* block = __libc_memalign(alignment, size);
  Count(block);
  return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *result = block;
  return 0;
}

}  // extern "C"

namespace mapbench {

void StartHeapCount() {
  // The totals are zeroed before the flag goes on; the other order could wipe blocks already
  // counted.
  inUse.store(0);
  peak.store(0);
  counting.store(true);
}

void StopHeapCount() { counting.store(false); }

std::size_t HeapPeakGrowth() { return static_cast<std::size_t>(std::max<std::int64_t>(peak.load(), 0)); }

}  // namespace mapbench
