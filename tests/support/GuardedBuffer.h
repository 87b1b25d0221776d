#pragma once
// A character buffer followed by canaries, for functions that write into a caller's buffer of
// a given size: a write one unit past the size stays inside the allocation, so the address
// sanitizer does not see it, but the first canary does.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace extinfo::test {

inline constexpr WCHAR kCanary = 0xCCCC;

struct GuardedBuffer {
  explicit GuardedBuffer(std::size_t size) : size(size), data(size + 16, kCanary) {}
  bool TailIntact() const {
    for (std::size_t i = size; i < data.size(); ++i)
      if (data[i] != kCanary) return false;
    return true;
  }
  // The text up to the first terminator (or to the end of the buffer's own units).
  std::u16string Text() const {
    std::size_t n = 0;
    while (n < size && data[n] != 0) ++n;
    return std::u16string(data.data(), n);
  }
  std::size_t size;
  std::vector<WCHAR> data;
};

}  // namespace extinfo::test
