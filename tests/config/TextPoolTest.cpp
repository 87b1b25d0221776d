// The pool of texts behind the manufacturer/product map: every view it hands out keeps its
// text while more are stored, when the pool is swapped or moved, for texts of every size.

#include "config/TextPool.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(TextPool, ViewsKeepTheirTextsAcrossBlocksSwapsAndMoves) {
  TTextPool pool;
  EXPECT_TRUE(pool.Store(u"").empty());
  std::vector<std::u16string> texts;
  std::vector<std::u16string_view> views;
  // Short texts fill shared blocks; every 97th is longer than a quarter block and gets its own.
  for (int i = 0; i < 5000; ++i) {
    std::u16string text(static_cast<std::size_t>(i % 97 == 0 ? 5000 + i : 1 + i % 40), static_cast<char16_t>(u'a' + i % 26));
    views.push_back(pool.Store(text));
    texts.push_back(std::move(text));
  }
  TTextPool other;
  other.Store(u"other");
  pool.Swap(other);
  TTextPool moved(std::move(other));
  other.Clear();
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(views[i], texts[i]) << i;
  // A text stored after the long ones still goes into the shared block's rest.
  EXPECT_EQ(moved.Store(u"tail"), u"tail");
}

}  // namespace
