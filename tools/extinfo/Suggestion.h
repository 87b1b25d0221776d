#pragma once
// The nearest name to a mistyped one, for "did you mean" hints.

#include <string>
#include <vector>

namespace extinfo {

// The candidate closest to `typed` by edit distance (insertions, deletions, substitutions and
// swaps of neighbours, ignoring case), when it is near enough to be a plausible slip: at most
// one edit for short names, two from five letters on, or `typed` is a prefix of it. Empty
// otherwise.
std::string NearestName(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace extinfo
