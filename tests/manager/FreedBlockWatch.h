#pragma once
// Freed blocks, looked at: a test program that says EXTINFO_DEFINE_FREED_BLOCK_WATCH() once
// replaces the global operator new and delete with ones that put each block's size in front of
// it, so that delete can look at the bytes a block still holds when it is freed. A watched text
// found there is a copy that was freed without being wiped.
//
//   | offset | size | meaning                              |
//   |--------|------|--------------------------------------|
//   | 0      | 8    | the size asked for                   |
//   | 8      | 8    | unused (keeps the block 16-aligned)  |
//   | 16     | n    | the caller's block                   |

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace extinfo::test {

using WatchedTexts = std::vector<std::vector<unsigned char>>;

struct FreedBlockWatchState {
  std::atomic<const WatchedTexts*> texts{nullptr};
  std::atomic<int> found{0};
};
inline FreedBlockWatchState freedBlockWatch;

inline constexpr std::size_t kWatchedBlockHeader = 16;

inline void* AllocateWithSize(std::size_t size) {
  void* block = std::malloc(size + kWatchedBlockHeader);
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  return static_cast<unsigned char*>(block) + kWatchedBlockHeader;
}

// Frees a block of AllocateWithSize, counting it when it holds a watched text. Allocates nothing.
inline void FreeLookingAtTheBytes(void* pointer) noexcept {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kWatchedBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  if (const WatchedTexts* texts = freedBlockWatch.texts.load()) {
    const unsigned char* bytes = static_cast<const unsigned char*>(pointer);
    bool holds = false;
    for (const std::vector<unsigned char>& text : *texts) {
      for (std::size_t at = 0; !holds && !text.empty() && at + text.size() <= size; ++at)
        holds = std::memcmp(bytes + at, text.data(), text.size()) == 0;
    }
    if (holds) ++freedBlockWatch.found;
  }
  std::free(block);
}

// Counts the blocks freed with one of `texts` in them while it is alive. The texts must outlive
// it; one watch at a time, on one thread.
class WatchFreedBlocks {
 public:
  explicit WatchFreedBlocks(const WatchedTexts& texts) {
    freedBlockWatch.found = 0;
    freedBlockWatch.texts = &texts;
  }
  ~WatchFreedBlocks() { freedBlockWatch.texts = nullptr; }
  WatchFreedBlocks(const WatchFreedBlocks&) = delete;
  WatchFreedBlocks& operator=(const WatchFreedBlocks&) = delete;
  int Found() const { return freedBlockWatch.found; }
};

}  // namespace extinfo::test

#define EXTINFO_DEFINE_FREED_BLOCK_WATCH()                                                                      \
  void* operator new(std::size_t size) { return extinfo::test::AllocateWithSize(size); }                      \
  void* operator new[](std::size_t size) { return extinfo::test::AllocateWithSize(size); }                    \
  void operator delete(void* block) noexcept { extinfo::test::FreeLookingAtTheBytes(block); }                 \
  void operator delete[](void* block) noexcept { extinfo::test::FreeLookingAtTheBytes(block); }               \
  void operator delete(void* block, std::size_t) noexcept { extinfo::test::FreeLookingAtTheBytes(block); }    \
  void operator delete[](void* block, std::size_t) noexcept { extinfo::test::FreeLookingAtTheBytes(block); }
