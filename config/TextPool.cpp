#include "config/TextPool.h"

#include <algorithm>
#include <utility>

std::u16string_view TTextPool::Store(std::u16string_view text) {
  if (text.empty()) return {};
  if (text.size() > left) {
    const bool ownBlock = text.size() > kBlockUnits / 4;
    const std::size_t units = ownBlock ? text.size() : kBlockUnits;
    // The slot first, so that a failed block allocation leaves nothing half added.
    blocks.reserve(blocks.size() + 1);
    blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(units));
    char16_t* start = blocks.back().get();
    if (ownBlock) {
      // A block of its own: the shared block in use keeps its free rest.
      std::copy(text.begin(), text.end(), start);
      return std::u16string_view(start, text.size());
    }
    free = start;
    left = units;
  }
  char16_t* start = free;
  std::copy(text.begin(), text.end(), start);
  free += text.size();
  left -= text.size();
  return std::u16string_view(start, text.size());
}

void TTextPool::Clear() noexcept {
  blocks.clear();
  free = nullptr;
  left = 0;
}

void TTextPool::Swap(TTextPool& other) noexcept {
  blocks.swap(other.blocks);
  std::swap(free, other.free);
  std::swap(left, other.left);
}
