#include "Suggestion.h"

#include <algorithm>
#include <cctype>

namespace extinfo {
namespace {

char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance: Levenshtein with swaps of two neighbouring letters.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) && Folded(a[i - 2]) == Folded(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

bool IsPrefixOf(const std::string& typed, const std::string& name) {
  if (typed.size() < 2 || typed.size() >= name.size()) return false;
  for (std::size_t i = 0; i < typed.size(); ++i)
    if (Folded(typed[i]) != Folded(name[i])) return false;
  return true;
}

}  // namespace

std::string NearestName(const std::string& typed, const std::vector<std::string>& candidates) {
  const std::size_t allowed = typed.size() >= 5 ? 2 : 1;
  std::string best;
  std::size_t bestDistance = allowed + 1;
  for (const std::string& name : candidates) {
    const std::size_t distance = IsPrefixOf(typed, name) ? 0 : Distance(typed, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace extinfo
