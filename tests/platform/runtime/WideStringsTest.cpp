// Lengths, comparison, search, case and bounded copies of the wide runtime.

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/WideRuntime.h"

namespace {

// Checks wide string comparison, case mapping, character classes, searching, tokenizing and
// bounded copying. Comparison functions promise only the sign of their result, so SignOf reduces
// it to -1, 0 or 1 before it is matched with the table. Each pair in the table is compared in both
// orders. The copy test reuses one buffer from call to call, so its steps depend on their order.
int SignOf(int value) { return (value > 0) - (value < 0); }

struct CompareRow {
  const WCHAR* a;
  const WCHAR* b;
  int exact;     // sign of wcscmp
  int noCase;    // sign of _wcsicmp
};

// Characters outside ASCII are written as hexadecimal escapes, which keeps the output readable on
// any console. The stream is set back to decimal after each one, so that later numbers are not
// affected.
void PrintTo(const CompareRow& row, std::ostream* out) {
  for (const WCHAR* text : {row.a, row.b}) {
    *out << '"';
    for (const WCHAR* p = text; *p != 0; ++p) {
      if (*p < 128)
        *out << static_cast<char>(*p);
      else
        *out << "\\u" << std::hex << static_cast<int>(*p) << std::dec;
    }
    *out << "\" ";
  }
}

class Compare : public testing::TestWithParam<CompareRow> {};

TEST_P(Compare, OrdersByCodeUnitsAndFoldsOnlyAscii) {
  const CompareRow& row = GetParam();
  EXPECT_EQ(SignOf(wcscmp(row.a, row.b)), row.exact);
  EXPECT_EQ(SignOf(_wcsicmp(row.a, row.b)), row.noCase);
  // With the arguments swapped the sign must turn round as well, and equal strings must stay at 0.
  EXPECT_EQ(SignOf(wcscmp(row.b, row.a)), -row.exact);
  EXPECT_EQ(SignOf(_wcsicmp(row.b, row.a)), -row.noCase);
}

// "abc" is above "ABD" when compared exactly, since 'a' is 0x61 and 'A' is 0x41, but below it once
// both are folded, because c comes before d. '_' is 0x5F, between the two ranges of letters, so
// its order against 'A' changes with folding.
INSTANTIATE_TEST_SUITE_P(Rows, Compare,
                         testing::Values(CompareRow{u"abc", u"abc", 0, 0}, CompareRow{u"abc", u"ABC", 1, 0},
                                         CompareRow{u"abc", u"ABD", 1, -1}, CompareRow{u"ab", u"abc", -1, -1},
                                         CompareRow{u"", u"a", -1, -1},
                                         // Folding goes to lower case: '_' sorts before letters.
                                         CompareRow{u"_", u"A", 1, -1},
                                         // Above ASCII nothing folds; code units compare unsigned.
                                         CompareRow{u"\u00C4", u"\u00E4", -1, -1},
                                         CompareRow{u"\uFFFF", u"a", 1, 1}));

TEST(WideStrings, BoundedComparisonsStopAtTheCount) {
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_LT(wcsncmp(u"abcX", u"abcY", 4), 0);
  EXPECT_EQ(_wcsnicmp(u"ABCx", u"abcy", 3), 0);
  // A count beyond the end does no harm: the comparison stops at the terminator.
  EXPECT_EQ(_wcsnicmp(u"ab", u"ab", 10), 0);
}

TEST(WideStrings, CaseAndClassesFollowTheDefaultLocale) {
  EXPECT_EQ(towlower(u'A'), u'a');
  EXPECT_EQ(towupper(u'z'), u'Z');
  // Case mapping leaves letters outside ASCII alone, in line with _wcsicmp. The letter class below
  // does reach further and accepts U+00E9, but not the multiplication sign U+00D7.
  EXPECT_EQ(towlower(u'\u00C4'), u'\u00C4');
  EXPECT_TRUE(iswspace(u'\t'));
  EXPECT_TRUE(iswspace(u'\u3000'));
  EXPECT_FALSE(iswspace(u'x'));
  EXPECT_TRUE(iswdigit(u'7'));
  EXPECT_FALSE(iswdigit(u'a'));
  EXPECT_TRUE(iswalpha(u'q'));
  EXPECT_TRUE(iswalpha(u'\u00E9'));
  EXPECT_FALSE(iswalpha(u'\u00D7'));
  EXPECT_FALSE(iswalpha(u'5'));
}

TEST(WideStrings, SearchFindsFirstAndLastOccurrences) {
  const WCHAR* text = u"a/b/c";
  EXPECT_EQ(wcschr(text, u'/'), text + 1);
  EXPECT_EQ(wcsrchr(text, u'/'), text + 3);
  EXPECT_EQ(wcschr(text, u'x'), nullptr);
  EXPECT_EQ(wcschr(text, 0), text + 5) << "the terminator is part of the string";
  EXPECT_EQ(wcsstr(text, u"b/c"), text + 2);
  // An empty search text matches at the very start.
  EXPECT_EQ(wcsstr(text, u""), text);
  EXPECT_EQ(wcsstr(text, u"c/"), nullptr);
  EXPECT_EQ(wcslen(text), 5u);
  EXPECT_EQ(wcsnlen(text, 3), 3u);
  // The earliest match in the text wins, not the first character of the set: b at 2 comes before c
  // at 4.
  EXPECT_EQ(wcspbrk(text, u"cb"), text + 2);
}

TEST(WideStrings, TokensSkipEmptyFields) {
  // Must be a modifiable string, because wcstok_s writes terminators into it. Only the first call
  // passes the text; the later ones pass null and go on from the position kept in context.
  std::u16string text = u";;one; two;;three;";
  WCHAR* context = nullptr;
  std::vector<std::u16string> tokens;
  for (WCHAR* token = wcstok_s(text.data(), u"; ", &context); token != nullptr;
       token = wcstok_s(nullptr, u"; ", &context))
    tokens.emplace_back(token);
  EXPECT_EQ(tokens, (std::vector<std::u16string>{u"one", u"two", u"three"}));
}

TEST(WideStrings, BoundedCopiesNeverOverrun) {
  // Starts without a terminator, so reading the buffer as a string works only once a copy has
  // written one.
  WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(wcscpy_s(buffer, 4, u"abc"), 0);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  // Four characters need five places. The copy fails and leaves an empty string, not the first
  // three characters.
  EXPECT_EQ(wcscpy_s(buffer, 4, u"abcd"), ERANGE);
  EXPECT_EQ(buffer[0], 0);
  // _TRUNCATE asks for as much as fits, here three characters, and reports the cut as STRUNCATE.
  EXPECT_EQ(wcsncpy_s(buffer, 4, u"abcdef", _TRUNCATE), STRUNCATE);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  // A count of 2 limits the copy by request, so stopping early is a success.
  EXPECT_EQ(wcsncpy_s(buffer, 4, u"abcdef", 2), 0);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  // Needs the "ab" left by the copy above: one more character and the terminator fill the buffer,
  // so the next append has no room and empties it.
  EXPECT_EQ(wcscat_s(buffer, 4, u"c"), 0);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(wcscat_s(buffer, 4, u"d"), ERANGE);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(wcscpy_s(nullptr, 4, u"a"), EINVAL);
}

}  // namespace
