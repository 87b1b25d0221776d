#pragma once
// The size prefixes of the wide printf and scanf formats ("hh", "l", "I64", ...): each reader
// has its table of them, a longer prefix before a shorter one it starts with.

#include <cstddef>
#include <string_view>

#include "platform/Types.h"

namespace extinfo::platform {

template <class Size>
struct SizePrefix {
  std::u16string_view letters;
  Size size;
};

// The entry of `prefixes` the format at `p` starts with, `p` moved past its letters; null, `p`
// unmoved, for none. The format ends at its terminator, which no prefix holds.
template <class Size, std::size_t N>
const SizePrefix<Size>* TakeSizePrefix(const WCHAR*& p, const SizePrefix<Size> (&prefixes)[N]) {
  for (const SizePrefix<Size>& prefix : prefixes) {
    std::size_t matched = 0;
    while (matched < prefix.letters.size() && p[matched] == prefix.letters[matched]) ++matched;
    if (matched < prefix.letters.size()) continue;
    p += matched;
    return &prefix;
  }
  return nullptr;
}

}  // namespace extinfo::platform
