#pragma once
// TTextPool: texts copied into large blocks that never move, so that a container of many
// small texts (the manufacturer/product map holds six per product) keeps views of them instead
// of one heap string each: one allocation per block rather than per text, and one release of
// every block when the pool goes.
//
// A view handed out stays valid until Clear or the pool's destruction; moving or swapping the
// pool keeps it valid (the blocks change owner, not place).

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class TTextPool {
 public:
  TTextPool() = default;
  TTextPool(const TTextPool&) = delete;
  TTextPool& operator=(const TTextPool&) = delete;
  TTextPool(TTextPool&&) noexcept = default;
  TTextPool& operator=(TTextPool&&) noexcept = default;

  // A copy of `text` in the pool; the empty view for an empty text. Running out of memory
  // throws std::bad_alloc and leaves every earlier view valid.
  std::u16string_view Store(std::u16string_view text);
  void Clear() noexcept;
  void Swap(TTextPool& other) noexcept;

 private:
  // Units per block; a text of more than a quarter of that gets a block of its own, so that
  // no block is left mostly empty.
  static constexpr std::size_t kBlockUnits = 16384;

  std::vector<std::unique_ptr<char16_t[]>> blocks;
  char16_t* free = nullptr;  // the unused rest of the last shared block
  std::size_t left = 0;
};
