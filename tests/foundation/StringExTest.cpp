/*
 * Pins down the behaviour of TStringEx and TStringExArray: which buffer and capacity an operation
 * leaves behind, and what null, empty, negative and embedded-zero input does. Comparison, prefix,
 * search, substring and edit rules run as tables of cases through parameterized fixtures, while
 * ownership, formatting, number, BSTR, resource and path behaviour have tests of their own. Two
 * states recur throughout: the null state, with no buffer and capacity 0, and the allocated-empty
 * state, which has a buffer but no text. They compare as equal, yet capacity checks tell them
 * apart, so a change in allocation can fail a test even when the text is right.
 */
#include "foundation/StringEx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "foundation/StringExArray.h"
#include "platform/Bstr.h"
#include "platform/FileNames.h"
#include "platform/Module.h"

#include "TestStringTable.h"
#include "support/TestProcess.h"

namespace {

// Reads up to the first 0 and works in the null state too, because c_str() then still points to an
// empty text.
std::u16string Text(const TStringEx& s) { return s.c_str(); }

// Stricter than IsEmpty(): a string with an allocated buffer and no text is empty, but is not in
// the null state.
bool IsNullState(const TStringEx& s) { return s.GetBuffer() == nullptr && s.GetCapacity() == 0; }

// Readable names for the cases of the tables below.
std::string Narrow(const char16_t* text) {
  // A null text prints as null and an empty one as [], so the two kinds of case stay distinct in
  // the test output.
  if (text == nullptr) return "null";
  std::string out = "[";
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out + "]";
}

// --- null state and capacities --------------------------------------------------------------

TEST(StringExState, EveryWayOfGivingEmptyTextEndsInTheNullState) {
  TStringEx s(u"start");
  s = u"";
  EXPECT_TRUE(IsNullState(s));

  s = u"start";
  s = static_cast<const WCHAR*>(nullptr);
  EXPECT_TRUE(IsNullState(s));

  s = u"start";
  s.Assign(u"abc", 0);
  EXPECT_TRUE(IsNullState(s));

  s = u"start";
  // The count is 3, but the text measures as empty because its first character is 0, so no buffer
  // is kept. A 0 further in is stored, as AssignKeepsAnEmbeddedZeroButMeasuresUpToIt shows.
  s.Assign(u"\0bc", 3);
  EXPECT_TRUE(IsNullState(s));

  s = u"start";
  EXPECT_EQ(s.Format(u"%s", u""), 0);
  EXPECT_TRUE(IsNullState(s));

  s = u"start";
  s = TStringEx(u"");
  EXPECT_TRUE(IsNullState(s));

  EXPECT_TRUE(IsNullState(TStringEx(static_cast<const char*>(""))));
  // A null pointer outweighs the count: nothing is read although 5 characters are announced.
  EXPECT_TRUE(IsNullState(TStringEx(static_cast<const WCHAR*>(nullptr), 5)));
}

TEST(StringExState, NullAndAllocatedEmptyCompareAlike) {
  TStringEx null;
  TStringEx allocated;
  allocated.Allocate(10);
  EXPECT_TRUE(null.IsEmpty());
  EXPECT_TRUE(allocated.IsEmpty());
  EXPECT_NE(allocated.GetBuffer(), nullptr);
  EXPECT_TRUE(null == allocated);
  EXPECT_TRUE(allocated == u"");
  EXPECT_TRUE(allocated == nullptr);
  EXPECT_EQ(allocated.Compare(nullptr), 0);
  // Neither string sorts before the other, so an ordered container treats the null and the
  // allocated-empty string as one key.
  EXPECT_FALSE(null < allocated);
  EXPECT_FALSE(allocated < null);
  EXPECT_EQ(null.GetLength(), 0);
  // The cast lets gtest compare the first byte of the 16-bit terminator with an empty narrow text.
  // The check would fail if c_str() returned null, since EXPECT_STREQ tells null from empty.
  EXPECT_STREQ(reinterpret_cast<const char*>(null.c_str()), "");
}

// The view is the text as GetLength measures it: empty in the null and allocated-empty
// states, up to an embedded 0.
TEST(StringExState, TheViewIsTheMeasuredText) {
  EXPECT_TRUE(TStringEx().View().empty());
  TStringEx allocated;
  allocated.Allocate(8);
  EXPECT_TRUE(allocated.View().empty());
  EXPECT_EQ(TStringEx(u"abc").View(), u"abc");
  const char16_t embedded[] = u"ab\0cd";
  EXPECT_EQ(TStringEx(embedded, 5).View(), u"ab");
}

TEST(StringExCapacity, AssignAllocatesExactlyAndReusesALargerBuffer) {
  TStringEx s;
  s.Assign(u"abcdef", 4);
  EXPECT_EQ(Text(s), u"abcd");
  EXPECT_EQ(s.GetCapacity(), 5u);

  // The pointer is compared because the capacity alone could not show that the buffer was reused.
  // The text xy needs 3 units and fits into 5, while the 11 characters below need 12 and get
  // exactly that, with no growth factor.
  const WCHAR* before = s.GetBuffer();
  s = u"xy";
  EXPECT_EQ(s.GetBuffer(), before);
  EXPECT_EQ(s.GetCapacity(), 5u);
  EXPECT_EQ(Text(s), u"xy");

  s = u"longer text";
  EXPECT_EQ(s.GetCapacity(), 12u);
}

TEST(StringExState, LengthIsMeasuredFromAnyAlignment) {
  // The measure reads blocks of eight units; texts start and end at every offset of a block.
  for (int start = 0; start < 9; ++start) {
    for (int length = 0; length < 40; ++length) {
      // All units are x except the single 0, so a measure that misses it finds no other terminator
      // nearby. The 0 lies at 8 + 39 = 47 at most, inside the 64 units.
      std::vector<WCHAR> storage(64, u'x');
      storage[static_cast<std::size_t>(start + length)] = 0;
      TStringEx s;
      // Attach passes the new array to the string, which is why nothing here deletes it. The units
      // are filled in afterwards through GetBuffer().
      s.Attach(new WCHAR[64], 64);
      std::copy(storage.begin(), storage.end(), s.GetBuffer());
      TStringEx shifted(s.GetBuffer() + start);
      EXPECT_EQ(shifted.GetLength(), length) << start;
      // The same 0 is measured from the start of the buffer, where the units before `start` are x
      // as well and count towards the length.
      const TStringEx whole(s);
      EXPECT_EQ(whole.GetLength(), start + length);
    }
  }
}

TEST(StringExCapacity, AssignKeepsAnEmbeddedZeroButMeasuresUpToIt) {
  const WCHAR withZero[] = {u'a', u'b', 0, u'c', u'd'};
  TStringEx s;
  s.Assign(withZero, 5);
  EXPECT_EQ(s.GetCapacity(), 6u);
  EXPECT_EQ(s.GetLength(), 2);
  // The character behind the 0 is still in the buffer, although GetLength() and c_str() users stop
  // at 2.
  EXPECT_EQ(s.GetBuffer()[3], u'c');
}

struct AppendCase {
  const char16_t* start;
  const char16_t* appended;
  const char16_t* expected;
  // The capacity expected after the append, counted in characters including the terminator. It
  // stays as it was when the joined text already fits.
  DWORD capacity;
};

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the case
// type. Without it, the case would be printed as raw bytes.
[[maybe_unused]] void PrintTo(const AppendCase& c, std::ostream* os) { *os << Narrow(c.start) << " += " << Narrow(c.appended); }

class StringExAppendCapacity : public testing::TestWithParam<AppendCase> {};

TEST_P(StringExAppendCapacity, GrowsByThirteenTenthsOfTheRequiredCapacity) {
  const AppendCase& c = GetParam();
  TStringEx s(c.start);
  s += c.appended;
  EXPECT_EQ(Text(s), c.expected);
  EXPECT_EQ(s.GetCapacity(), c.capacity);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringExAppendCapacity,
                         testing::Values(
                             // trunc(1.3013 * 3) = 3
                             AppendCase{u"", u"de", u"de", 3},
                             // "abcde" has capacity 6; trunc(1.3013 * 9) = 11
                             AppendCase{u"abcde", u"fgh", u"abcdefgh", 11},
                             // "abc" has capacity 4; trunc(1.3013 * 5) = 6
                             AppendCase{u"abc", u"d", u"abcd", 6},
                             AppendCase{u"abc", u"", u"abc", 4}));

TEST(StringExCapacity, AppendWithinCapacityKeepsTheBuffer) {
  TStringEx s;
  s.Allocate(20);
  s += u"abc";
  // The first append needs only 4 units, so the 20 from Allocate stay; growth starts only once the
  // required capacity exceeds the present one.
  EXPECT_EQ(s.GetCapacity(), 20u);
  const WCHAR* before = s.GetBuffer();
  s += u"def";
  EXPECT_EQ(s.GetBuffer(), before);
  EXPECT_EQ(Text(s), u"abcdef");
}

TEST(StringExCapacity, ReserveFollowsItsRules) {
  TStringEx s(u"abc");  // capacity 4
  // A request at or below the present capacity changes nothing. Above it, the new capacity is
  // trunc(1.001 * growth * required), so a growth of 1.3 gives the factor 1.3013 seen in the
  // append cases.
  s.Reserve(0, 1.3);
  EXPECT_EQ(s.GetCapacity(), 4u);
  s.Reserve(4, 1.3);
  EXPECT_EQ(s.GetCapacity(), 4u);
  s.Reserve(100, 1.0);  // trunc(1.001 * 100) = 100
  EXPECT_EQ(s.GetCapacity(), 100u);
  EXPECT_EQ(Text(s), u"abc");
  // In double precision 1.001 * 1000 is 1000.9999999999999, so the capacity is 1000.
  s.Reserve(1000, 1.0);
  EXPECT_EQ(s.GetCapacity(), 1000u);
  s.Reserve(5000, 1.0);  // 5004.999... -> 5004
  EXPECT_EQ(s.GetCapacity(), 5004u);
  EXPECT_EQ(Text(s), u"abc");

  TStringEx empty;
  empty.Reserve(10, 1.3);  // trunc(13.013) = 13
  EXPECT_EQ(empty.GetCapacity(), 13u);
  EXPECT_TRUE(empty.IsEmpty());
}

// The required capacity is the lower bound of the result. With growth 0.0 or -1.0 the product is
// zero or negative, and the string still gets the 10 or 3 units asked for, with its old text
// intact.
TEST(StringExCapacity, ReserveWithAGrowthBelowOneStillHoldsTheRequiredCapacity) {
  struct Case {
    const char16_t* start;
    DWORD required;
    double growth;
    DWORD capacity;
  };
  const Case cases[] = {
      {u"abcdefgh", 12, 0.5, 12},  // trunc(0.5005 * 12) = 6 is below the 9 characters held
      {u"abc", 10, 0.0, 10},
      {u"", 10, 0.5, 10},
      {u"", 3, -1.0, 3},
  };
  for (const Case& c : cases) {
    TStringEx s(c.start);
    s.Reserve(c.required, c.growth);
    EXPECT_EQ(s.GetCapacity(), c.capacity) << c.required << " " << c.growth;
    EXPECT_EQ(Text(s), c.start);
  }
}

TEST(StringExCapacity, AllocateZeroesFirstAndLast) {
  TStringEx s(u"text");
  // Allocate does not keep the text, unlike Reserve. With the first unit 0 the string reads as
  // empty, and the 0 in the last unit, index 6 of 7, ends whatever is written in between.
  ASSERT_TRUE(s.Allocate(7));
  EXPECT_EQ(s.GetCapacity(), 7u);
  EXPECT_EQ(s.GetBuffer()[0], 0);
  EXPECT_EQ(s.GetBuffer()[6], 0);
}

TEST(StringExCapacity, AppendCharsAndSelfAppend) {
  TStringEx s(u"ab");
  s.AppendChars(0, u'x');
  EXPECT_EQ(Text(s), u"ab");
  // Two characters, three more and the terminator require 6 units, which is above the capacity of
  // 3, so the buffer grows to trunc(7.8078) = 7.
  s.AppendChars(3, u'x');
  EXPECT_EQ(Text(s), u"abxxx");
  EXPECT_EQ(s.GetCapacity(), 7u);  // trunc(1.3013 * 6)

  // The joined text needs 11 units and only 7 are there, so the buffer is replaced while it is
  // also the source. The old one has to live until its text has been copied.
  s += s;
  EXPECT_EQ(Text(s), u"abxxxabxxx");
}

TEST(StringExCapacity, ItsOwnTextCanBeAppendedAndAssigned) {
  TStringEx s(u"abc");
  s += s.GetBuffer() + 1;  // grows while reading from the old buffer
  EXPECT_EQ(Text(s), u"abcbc");
  // The source lies inside the target: 4 units move from index 2 to index 0, so the ranges overlap
  // at indexes 2 and 3. The copy must allow for that, as memmove does.
  s = s.GetBuffer() + 2;  // fits: the buffer is reused
  EXPECT_EQ(Text(s), u"cbc");
  // A negative count appends nothing; it does not mean the whole text. A negative start likewise
  // makes CountOf return 0.
  s.Append(u"xyz", -1);
  EXPECT_EQ(Text(s), u"cbc");
  EXPECT_EQ(s.CountOf(u"c", -1), 0);
}

TEST(StringExCapacity, AttachTakesTheBufferAsItIs) {
  // The string owns this array after Attach and keeps the capacity it is told, 8, rather than one
  // measured from the two characters of text.
  WCHAR* owned = new WCHAR[8]{u'h', u'i', 0};
  TStringEx s(u"old");
  s.Attach(owned, 8);
  EXPECT_EQ(s.GetBuffer(), owned);
  EXPECT_EQ(s.GetCapacity(), 8u);
  EXPECT_EQ(Text(s), u"hi");
}

TEST(StringExCopy, CopiesAreDeepAndExact) {
  TStringEx original;
  original.Allocate(50);
  original += u"abc";
  TStringEx copy(original);
  EXPECT_NE(copy.GetBuffer(), original.GetBuffer());
  // The copy is sized for the text, 3 characters and the terminator, and does not inherit the 50
  // units of the original.
  EXPECT_EQ(copy.GetCapacity(), 4u);
  TStringEx assigned;
  assigned = original;
  EXPECT_EQ(Text(assigned), u"abc");
  original += u"d";
  EXPECT_EQ(Text(copy), u"abc");

  TStringEx moved(std::move(original));
  EXPECT_EQ(Text(moved), u"abcd");
  // The move has to take the buffer out of the source; if both kept the pointer, each would later
  // release the same memory.
  EXPECT_TRUE(IsNullState(original));  // NOLINT: the moved-from state is defined
}

// --- comparison -----------------------------------------------------------------------------

TEST(StringExOrder, EmptySortsFirstThenCodeUnits) {
  // The order goes by unsigned code unit values, not by language rules: B (0x42) comes before a
  // (0x61), and U+FFFF comes last, which a signed comparison would put first.
  const std::vector<TStringEx> ascending = {TStringEx(), TStringEx(u"A"), TStringEx(u"B"), TStringEx(u"a"),
                                            TStringEx(u"ab"), TStringEx(u"\u00e9"), TStringEx(u"\uffff")};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(ascending[i] < ascending[i + 1]) << i;
    EXPECT_FALSE(ascending[i + 1] < ascending[i]) << i;
  }
  std::map<TStringEx, int> map;
  map[TStringEx(u"b")] = 1;
  map[TStringEx()] = 2;
  // Overwrites the value 2 stored under the null string, so four assignments leave three entries
  // and the first one holds 3.
  map[TStringEx(u"")] = 3;  // the same key as the null string
  map[TStringEx(u"B")] = 4;
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.begin()->second, 3);
  EXPECT_EQ(Text(std::next(map.begin())->first), u"B");
}

struct CompareCase {
  const char16_t* left;
  const char16_t* right;
  // The exact results -1, 0 and 1 are expected, so Compare may not hand back a raw difference of
  // characters.
  int compare;
  int compareNoCase;
};

[[maybe_unused]] void PrintTo(const CompareCase& c, std::ostream* os) { *os << Narrow(c.left) << " vs " << Narrow(c.right); }

class StringExCompare : public testing::TestWithParam<CompareCase> {};

// A null argument counts as empty, and empty sorts before any text. Otherwise the first differing
// character decides: abc against ABC gives 1, since 0x61 is above 0x41, and 0 when case is
// ignored.
TEST_P(StringExCompare, FollowsTheEmptyRuleThenTheCharacters) {
  const CompareCase& c = GetParam();
  const TStringEx left(c.left);
  EXPECT_EQ(left.Compare(c.right), c.compare);
  EXPECT_EQ(left.CompareNoCase(c.right), c.compareNoCase);
  EXPECT_EQ(left == c.right, c.compare == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringExCompare,
                         testing::Values(CompareCase{nullptr, nullptr, 0, 0}, CompareCase{u"", nullptr, 0, 0},
                                         CompareCase{nullptr, u"a", -1, -1}, CompareCase{u"a", u"", 1, 1},
                                         CompareCase{u"abc", u"abc", 0, 0}, CompareCase{u"abc", u"ABC", 1, 0},
                                         CompareCase{u"ab", u"abc", -1, -1}, CompareCase{u"b", u"A", 1, 1},
                                         CompareCase{u"\uffff", u"a", 1, 1}));

TEST(StringExCompare, CompareNLimitsTheCharactersCompared) {
  const TStringEx s(u"Type12");
  EXPECT_EQ(s.CompareN(u"Type99", 4), 0);
  // The fifth characters are 1 and 9, so the limit of 5 brings the difference into play that the
  // limit of 4 leaves out.
  EXPECT_EQ(s.CompareN(u"Type99", 5), -1);
  EXPECT_EQ(s.CompareNoCaseN(u"TYPE", 4), 0);
  // The rule for empty texts holds here too: a text against an empty one gives 1, whatever the
  // limit.
  EXPECT_EQ(s.CompareN(u"", 4), 1);
  EXPECT_EQ(TStringEx().CompareN(u"x", 1), -1);
}

struct PrefixCase {
  const char16_t* text;
  const char16_t* prefix;
  bool startsWith;
  bool startsWithNoCase;
};

[[maybe_unused]] void PrintTo(const PrefixCase& c, std::ostream* os) { *os << Narrow(c.text) << " starts with " << Narrow(c.prefix); }

class StringExPrefix : public testing::TestWithParam<PrefixCase> {};

// An empty or null prefix matches nothing, unlike std::u16string_view::starts_with, which accepts
// an empty one. Callers that may pass an empty prefix get false.
TEST_P(StringExPrefix, NeedsTheWholePrefix) {
  const PrefixCase& c = GetParam();
  const TStringEx s(c.text);
  EXPECT_EQ(s.StartsWith(c.prefix), c.startsWith);
  EXPECT_EQ(s.StartsWithNoCase(c.prefix), c.startsWithNoCase);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringExPrefix,
                         testing::Values(PrefixCase{u"Type12", u"Type", true, true},
                                         PrefixCase{u"TYPE", u"Type", false, true},
                                         PrefixCase{u"Typ", u"Type", false, false},
                                         PrefixCase{u"Type12", u"", false, false},
                                         PrefixCase{u"Type12", nullptr, false, false},
                                         PrefixCase{nullptr, u"T", false, false}));

// --- search and substrings ------------------------------------------------------------------

struct FindCase {
  const char16_t* text;
  const char16_t* pattern;
  int start;
  // An index counted from the beginning of the text, not from `start`, or -1 if nothing is found:
  // bc in abcabc searched from 2 gives 4.
  int find;
  int findNoCase;
  // Counts matches from `start` on, case-sensitively. The next search begins one character after a
  // match, so aa occurs 3 times in aaaa, at 0, 1 and 2.
  int countOf;
};

[[maybe_unused]] void PrintTo(const FindCase& c, std::ostream* os) { *os << Narrow(c.text) << " find " << Narrow(c.pattern) << " from " << c.start; }

class StringExFind : public testing::TestWithParam<FindCase> {};

TEST_P(StringExFind, FindsFromTheStart) {
  const FindCase& c = GetParam();
  const TStringEx s(c.text);
  EXPECT_EQ(s.Find(c.pattern, c.start), c.find);
  EXPECT_EQ(s.FindNoCase(c.pattern, c.start), c.findNoCase);
  EXPECT_EQ(s.CountOf(c.pattern, c.start), c.countOf);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringExFind,
                         testing::Values(FindCase{u"abc", u"x", 3, -1, -1, 0}, FindCase{u"abc", u"b", 0, 1, 1, 1},
                                         FindCase{u"abcabc", u"bc", 2, 4, 4, 1},
                                         FindCase{u"aaaa", u"aa", 0, 0, 0, 3},  // occurrences overlap
                                         FindCase{u"abc", u"B", 0, -1, 1, 0},
                                         FindCase{u"abc", u"abcd", 0, -1, -1, 0},
                                         FindCase{u"abc", u"a", 1, -1, -1, 0},
                                         FindCase{nullptr, u"a", 0, -1, -1, 0},
                                         FindCase{u"abc", nullptr, 0, -1, -1, 0}));

TEST(StringExFind, EmptyPatternAndCharacterSearch) {
  const TStringEx s(u"abca");
  // An empty pattern is never found, not even at index 0, and a negative start finds nothing
  // instead of being raised to 0.
  EXPECT_EQ(s.Find(u"", 0), -1);
  EXPECT_EQ(s.Find(u"a", -1), -1);
  EXPECT_EQ(s.FindNoCase(u"a", -1), -1);
  EXPECT_EQ(s.FindChar(u'a', 1), 3);
  EXPECT_EQ(s.FindChar(u'a', 4), -1);
  // The terminator is not part of the searched text, so looking for 0 does not return the length.
  EXPECT_EQ(s.FindChar(0, 0), -1);
  // The second argument says which occurrence is wanted, counted from the end beginning with 1. In
  // abca the first a from the end is at 3 and the second at 0; there is no third, and 0 names
  // none.
  EXPECT_EQ(s.ReverseFind(u"a", 1), 3);
  EXPECT_EQ(s.ReverseFind(u"a", 2), 0);
  EXPECT_EQ(s.ReverseFind(u"a", 3), -1);
  EXPECT_EQ(s.ReverseFindChar(u'b', 1), 1);
  EXPECT_EQ(s.ReverseFind(u"a", 0), -1);
}

struct SubstringCase {
  const char16_t* text;
  int kind;  // 0 Left(count), 1 Right(count), 2 Mid(start, count)
  int start;
  int count;
  const char16_t* expected;
  // For a non-empty part this is its length plus 1. An empty result tells the functions apart:
  // Left and Right give the null state with 0, while Mid gives an allocated buffer of 1.
  DWORD capacity;
};

[[maybe_unused]] void PrintTo(const SubstringCase& c, std::ostream* os) { *os << Narrow(c.text) << (c.kind == 0 ? " Left " : c.kind == 1 ? " Right " : " Mid ") << c.start << "," << c.count; }

class StringExSubstring : public testing::TestWithParam<SubstringCase> {};

TEST_P(StringExSubstring, TakesTheRightPartInAnExactBuffer) {
  const SubstringCase& c = GetParam();
  const TStringEx s(c.text);
  // Left and Right do not use `start`. A count beyond the text takes the whole text, as Right(10)
  // does with the 6 characters of Type12, and a negative count for Left takes nothing.
  const TStringEx part = c.kind == 0 ? s.Left(c.count) : c.kind == 1 ? s.Right(c.count) : s.Mid(c.start, c.count);
  EXPECT_EQ(Text(part), c.expected);
  EXPECT_EQ(part.GetCapacity(), c.capacity);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringExSubstring,
    testing::Values(SubstringCase{u"Type12", 1, 0, 2, u"12", 3}, SubstringCase{u"Type12", 1, 0, 10, u"Type12", 7},
                    SubstringCase{u"Type12", 1, 0, 0, u"", 0}, SubstringCase{u"Type12", 0, 0, 4, u"Type", 5},
                    SubstringCase{u"Type12", 0, 0, 6, u"Type12", 7}, SubstringCase{u"Type12", 0, 0, -1, u"", 0},
                    SubstringCase{u"abcdef", 2, 1, 3, u"bcd", 4},
                    // the text ends first: the buffer holds what is there
                    SubstringCase{u"abcdef", 2, 4, 10, u"ef", 3},
                    // outside the text: allocated-empty of capacity 1
                    SubstringCase{u"abc", 2, 5, 2, u"", 1}, SubstringCase{u"abc", 2, -1, 2, u"", 1},
                    SubstringCase{u"abc", 2, 0, -1, u"", 1}, SubstringCase{nullptr, 2, 0, 1, u"", 1}));

TEST(StringExSubstring, MidOutsideTheTextIsAllocatedEmpty) {
  const TStringEx part = TStringEx(u"abc").Mid(5, 2);
  EXPECT_NE(part.GetBuffer(), nullptr);
  EXPECT_EQ(part.GetCapacity(), 1u);
  EXPECT_TRUE(part == u"");
}

TEST(StringExSubstring, MidMeaningToTheEndDoesNotAllocateTheWholeCount) {
  // The count has to be cut to the 2 characters left before any sum or allocation: 1 + 0x7FFFFFFF
  // overflows an int, and a buffer for the full count would take about 4 GiB.
  const TStringEx part = TStringEx(u"abc").Mid(1, 0x7FFFFFFF);
  EXPECT_EQ(Text(part), u"bc");
  EXPECT_EQ(part.GetCapacity(), 3u);
}

TEST(StringExSubstring, TextAfterTheFirstOccurrence) {
  const TStringEx s(u"key=value=more");
  EXPECT_EQ(Text(s.AfterFirst(u"=")), u"value=more");
  EXPECT_EQ(Text(s.AfterFirstChar(u'=')), u"value=more");
  EXPECT_EQ(Text(s.AfterFirst(u"value=")), u"more");
  // A missing pattern and a pattern at the very end both give the null state, so the result alone
  // does not tell a caller which of them happened.
  EXPECT_TRUE(IsNullState(s.AfterFirst(u"#")));
  EXPECT_TRUE(IsNullState(s.AfterFirst(u"more")));
}

// --- editing --------------------------------------------------------------------------------

struct EditCase {
  const char16_t* text;
  int operation;  // 0 Replace, 1 ReplaceNoCase, 2 Remove
  const char16_t* pattern;
  const char16_t* replacement;
  const char16_t* expected;
  int count;
};

[[maybe_unused]] void PrintTo(const EditCase& c, std::ostream* os) { *os << Narrow(c.text) << " op" << c.operation << " " << Narrow(c.pattern); }

class StringExEdit : public testing::TestWithParam<EditCase> {};

// Matches do not overlap, in contrast to CountOf: replacing aa in aaa uses up the first two
// characters and leaves ba with a count of 1. A null replacement works like an empty one, and an
// empty pattern changes nothing.
TEST_P(StringExEdit, ReplacesEveryOccurrenceLeftToRight) {
  const EditCase& c = GetParam();
  TStringEx s(c.text);
  const int count = c.operation == 0   ? s.Replace(c.pattern, c.replacement)
                    : c.operation == 1 ? s.ReplaceNoCase(c.pattern, c.replacement)
                                       : s.Remove(c.pattern);
  EXPECT_EQ(Text(s), c.expected);
  EXPECT_EQ(count, c.count);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringExEdit,
                         testing::Values(EditCase{u"a.b.c", 0, u".", u"::", u"a::b::c", 2},
                                         EditCase{u"aaa", 0, u"aa", u"b", u"ba", 1},
                                         EditCase{u"Hello hello", 0, u"hello", u"bye", u"Hello bye", 1},
                                         EditCase{u"Hello hello", 1, u"HELLO", u"bye", u"bye bye", 2},
                                         EditCase{u"abc", 0, u"", u"x", u"abc", 0},
                                         EditCase{u"abc", 0, u"b", nullptr, u"ac", 1},
                                         EditCase{u"xyxy", 2, u"xy", nullptr, u"", 2},
                                         EditCase{u"a-b--c", 2, u"-", nullptr, u"abc", 3}));

TEST(StringExEdit, RemovingEverythingLeavesTheNullState) {
  TStringEx s(u"xyxy");
  s.Remove(u"xy");
  EXPECT_TRUE(IsNullState(s));
}

TEST(StringExEdit, CharacterReplacementAndFilters) {
  TStringEx path(u"a/b\\c/d");
  // The result counts the characters changed: the backslash already in the path is not among the
  // 2.
  EXPECT_EQ(path.ReplaceChar(u'/', u'\\'), 2);
  EXPECT_EQ(Text(path), u"a\\b\\c\\d");
  // The first argument is a set of characters, not a pattern: a and c are replaced wherever they
  // stand.
  EXPECT_EQ(path.ReplaceAnyOf(u"ac", u'_'), 2);
  EXPECT_EQ(Text(path), u"_\\b\\_\\d");

  TStringEx blanks(u"  a \t\t b   c ");
  // Each run of blanks and tabs becomes one blank. Runs at the ends shrink as well but are not
  // trimmed away, hence the leading and trailing blank.
  blanks.CollapseBlanks();
  EXPECT_EQ(Text(blanks), u" a b c ");

  TStringEx mixed(u"Ver 5.7-b\u00e9ta #12");
  TStringEx digits(mixed);
  digits.KeepDigits();
  EXPECT_EQ(Text(digits), u"5712");
  // Letters beyond ASCII are kept: the accented e stays, while blanks and punctuation go.
  mixed.KeepAlphaNumeric();
  EXPECT_EQ(Text(mixed), u"Ver57b\u00e9ta12");

  TStringEx none(u"abc");
  none.KeepDigits();
  EXPECT_TRUE(IsNullState(none));
}

TEST(StringExSplit, TokensSkipEmptyOnes) {
  struct Case {
    const char16_t* text;
    const char16_t* delimiters;
    std::vector<std::u16string> tokens;
  };
  const Case cases[] = {
      {u"a,b;;c", u",;", {u"a", u"b", u"c"}},
      {u",,a,,", u",", {u"a"}},
      {u"a b", nullptr, {u"a b"}},
      {u"a b", u"", {u"a b"}},
      {u"", u",", {}},
      {u",,,", u",", {}},
  };
  for (const Case& c : cases) {
    TStringExArray array;
    // Split replaces the contents of the array, so this element must be gone even when the text
    // has no tokens.
    array.Add(TStringEx(u"stale"));
    // Null or empty delimiters make the whole text a single token. An empty text gives no token at
    // all, and neither does one made of delimiters only.
    TStringEx(c.text).Split(array, c.delimiters);
    std::vector<std::u16string> tokens;
    for (const TStringEx* token : array) tokens.push_back(Text(*token));
    EXPECT_EQ(tokens, c.tokens) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

// --- formatting -----------------------------------------------------------------------------

TEST(StringExFormat, ShortAndLongResults) {
  // The lengths run closely around 256 and far beyond it. Each result has to be complete, with the
  // returned length and an exact capacity, so 256 characters give a capacity of 257.
  for (const int length : {1, 255, 256, 257, 300, 5000}) {
    const std::u16string expected(static_cast<std::size_t>(length), u'x');
    TStringEx s;
    EXPECT_EQ(s.Format(u"%s", expected.c_str()), length);
    EXPECT_EQ(Text(s), expected);
    EXPECT_EQ(s.GetCapacity(), static_cast<DWORD>(length) + 1);
  }
}

TEST(StringExFormat, NullFormatLeavesTheStringUnchanged) {
  TStringEx s(u"keep");
  // A null format keeps the old text, whereas a valid format with an empty result clears the
  // string. Both return 0, so the return value does not separate them.
  EXPECT_EQ(s.Format(nullptr), 0);
  EXPECT_EQ(Text(s), u"keep");
}

TEST(StringExFormat, WindowsConversions) {
  TStringEx s;
  // In these formats %s takes 16-bit text, as in the Windows wide functions, and not char text as
  // in standard printf.
  s.Format(u"%s%s", u"Ext", u"Info");
  EXPECT_EQ(Text(s), u"ExtInfo");
  s.Format(u"%I64d|%I64u", static_cast<LONGLONG>(-9000000000LL), static_cast<ULONGLONG>(18000000000000000000ULL));
  EXPECT_EQ(Text(s), u"-9000000000|18000000000000000000");
  // The h cuts the argument to 16 bits, so 0x1ABCD prints as ABCD.
  s.Format(u"%04hX-%x-%X-%c", 0x1ABCD, 0xbeef, 0xbeef, u'Z');
  EXPECT_EQ(Text(s), u"ABCD-beef-BEEF-Z");
  // The star takes the precision from the argument list, so the 2 has to come before the value.
  s.Format(u"%.*lf", 2, 3.14159);
  EXPECT_EQ(Text(s), u"3.14");
}

TEST(StringExFormat, AppendFormatAppends) {
  TStringEx s(u"Type");
  s.AppendFormat(u"%d", 12);
  s.AppendFormat(u"%s", u"");
  EXPECT_EQ(Text(s), u"Type12");
}

// --- numbers --------------------------------------------------------------------------------

TEST(StringExNumbers, ParsingStopsAtTheFirstForeignCharacter) {
  EXPECT_EQ(TStringEx::ToInt(u"42abc"), 42);
  EXPECT_EQ(TStringEx::ToInt(u"  -17"), -17);
  EXPECT_EQ(TStringEx::ToInt(u"ff", 16), 255);
  // Base 0 lets the prefix choose the base: 0x1F is read as hexadecimal, 16 + 15 = 31.
  EXPECT_EQ(TStringEx::ToInt(u"0x1F", 0), 31);
  // Text without a number gives 0, as null and empty text do, so a caller can't tell a failure
  // from a real 0.
  EXPECT_EQ(TStringEx::ToInt(u"abc"), 0);
  EXPECT_EQ(TStringEx::ToInt(nullptr), 0);
  EXPECT_EQ(TStringEx::ToInt(u""), 0);
  EXPECT_EQ(TStringEx::ToUInt(u"4294967295"), 4294967295u);
  EXPECT_EQ(TStringEx::ToInt64(u"-9000000000"), -9000000000LL);
  // The value is above 2^63 - 1, so parsing it through a signed 64-bit type would not give it
  // back.
  EXPECT_EQ(TStringEx::ToUInt64(u"18000000000000000000"), 18000000000000000000ULL);
  EXPECT_DOUBLE_EQ(TStringEx::ToDouble(u"2.5e3x"), 2500.0);
  EXPECT_DOUBLE_EQ(TStringEx::ToDouble(nullptr), 0.0);
}

// The whole text must be one of the accepted words, in either case. The rows yess and 11 rule out
// a match by prefix or by a number other than zero.
TEST(StringExNumbers, ToBoolAcceptsTheUsualYesWords) {
  struct Case {
    const char16_t* text;
    bool expected;
  };
  const Case cases[] = {{u"on", true},   {u"TRUE", true}, {u"Yes", true},  {u"1", true},    {u"0", false},
                        {u"off", false}, {u"", false},    {nullptr, false}, {u"yess", false}, {u"11", false}};
  for (const Case& c : cases) EXPECT_EQ(TStringEx(c.text).ToBool(), c.expected);
}

TEST(StringExNumbers, TextsFromNumbers) {
  EXPECT_EQ(Text(TStringEx::FromInt(-5)), u"-5");
  EXPECT_EQ(Text(TStringEx::FromUInt(4000000000u)), u"4000000000");
  EXPECT_EQ(Text(TStringEx::FromInt64(-9000000000LL)), u"-9000000000");
  EXPECT_EQ(Text(TStringEx::FromUInt64(18000000000000000000ULL)), u"18000000000000000000");
  // The last digit is rounded, not cut off: 0.6666... gives 0.667.
  EXPECT_EQ(Text(TStringEx::FromDouble(2.0 / 3.0, 3)), u"0.667");
  // The highest byte of the value comes first: 0xC0 is 192, 0xA8 is 168, 0x0A is 10 and 0x01 is 1.
  EXPECT_EQ(Text(TStringEx::FromIPv4(0xC0A80A01u)), u"192.168.10.1");
  EXPECT_EQ(std::u16string(TStringEx::BoolText(true)), u"true");
  EXPECT_EQ(std::u16string(TStringEx::BoolText(false)), u"false");
  EXPECT_EQ(std::u16string(TStringEx::BoolYesNo(true)), u"yes");
  EXPECT_EQ(std::u16string(TStringEx::BoolYesNo(false)), u"no");
}

TEST(StringExNumbers, HexDumpWithAndWithoutBlanks) {
  const BYTE bytes[] = {0x0A, 0xFF};
  TStringEx s;
  EXPECT_TRUE(s.HexDump(bytes, 2, true));
  EXPECT_EQ(Text(s), u"0A FF ");
  // The capacity is 3 units per byte plus 2 with blanks, here 8, and 2 per byte plus 2 without,
  // here 6. A blank follows the last byte too. The second dump shrinks the capacity, so the larger
  // buffer is not reused.
  EXPECT_EQ(s.GetCapacity(), 8u);
  EXPECT_TRUE(s.HexDump(bytes, 2, false));
  EXPECT_EQ(Text(s), u"0AFF");
  EXPECT_EQ(s.GetCapacity(), 6u);
  EXPECT_TRUE(s.HexDump(bytes, 0, true));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(StringExNumbers, HexDumpOfMoreThanThirtyTwoBitsOfTextFailsAsAnAllocation) {
  struct Case {
    int length;
    bool spaced;
  };
  // 3 * 0x55555556 + 2 and 2 * 0x7FFFFFFF + 2 both pass 2^32 - 1, the largest capacity.
  const Case cases[] = {{0x55555556, true}, {0x7FFFFFFF, true}, {0x7FFFFFFF, false}};
  const BYTE bytes[] = {0x0A, 0xFF};
  for (const Case& c : cases) {
    TStringEx s(u"old");
    // Nothing is read from the bytes: the request fails first and the old text stays.
    EXPECT_THROW(s.HexDump(bytes, c.length, c.spaced), std::bad_alloc) << c.length;
    EXPECT_EQ(Text(s), u"old");
  }
}

// --- narrow text and BSTRs ------------------------------------------------------------------

TEST(StringExNarrow, ConvertsWithTheWindows1252CodePage) {
  EXPECT_EQ(Text(TStringEx("plain")), u"plain");
  // The byte 0x80 is what separates this code page from Latin-1: here it is the euro sign, U+20AC,
  // while in Latin-1 it is a control character.
  EXPECT_EQ(Text(TStringEx("caf\xE9 \x80")), u"caf\u00e9 \u20ac");
  EXPECT_TRUE(IsNullState(TStringEx(static_cast<const char*>(nullptr))));
}

TEST(StringExBstr, AssignAndAppendTakeTheBstrOver) {
  TStringEx s;
  // The string takes over the BSTR, so the caller neither frees it nor uses it afterwards. A null
  // BSTR clears the string on assignment but leaves it as it is on append.
  s.AssignBstr(SysAllocString(u"abc"));
  EXPECT_EQ(Text(s), u"abc");
  s.AppendBstr(SysAllocString(u"def"));
  EXPECT_EQ(Text(s), u"abcdef");
  s.AppendBstr(nullptr);
  EXPECT_EQ(Text(s), u"abcdef");
  s.AssignBstr(nullptr);
  EXPECT_TRUE(IsNullState(s));

  // An embedded 0 is stored whole and measured up to it.
  s.AssignBstr(SysAllocStringLen(u"ab\0cd", 5));
  EXPECT_EQ(s.GetCapacity(), 6u);
  EXPECT_EQ(Text(s), u"ab");
}

TEST(StringExBstr, CopyToBstrReplacesTheTarget) {
  const TStringEx s(u"copy");
  EXPECT_FALSE(s.CopyToBstr(nullptr));
  BSTR target = SysAllocString(u"old");
  // No other pointer to the old BSTR is held here, so releasing it is up to CopyToBstr. The
  // variable must hold a valid BSTR or null before the call.
  EXPECT_TRUE(s.CopyToBstr(&target));
  EXPECT_EQ(std::u16string(target, SysStringLen(target)), u"copy");
  EXPECT_TRUE(TStringEx().CopyToBstr(&target));
  // SysStringLen gives 0 for a null BSTR as well as for an empty one, so the check accepts either.
  EXPECT_EQ(SysStringLen(target), 0u);
  SysFreeString(target);
}

// --- resources and system messages ---------------------------------------------------------

// The program's string table (StringExTest.strings): on Windows its STRINGTABLE resource, on
// Linux the same rows registered for the program's module.
TEST(StringExResources, LoadStringReadsEntriesOfEveryLength) {
  const HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(program, nullptr);
#if !defined(_WIN32)
  std::vector<std::u16string> texts;
  std::vector<StringTableEntry> entries;
  // The texts are all stored before any pointer to them is taken. Filling both vectors in one loop
  // would let `texts` reallocate and leave earlier entries pointing at moved strings.
  for (const TestStringRow& row : kTestStrings) texts.push_back(row.Text());
  for (std::size_t i = 0; i < texts.size(); ++i) entries.push_back({kTestStrings[i].id, texts[i].c_str()});
  ASSERT_TRUE(RegisterModuleStringTable(program, entries.data(), entries.size()));
#endif

  std::size_t empty = 0;
  for (const TestStringRow& row : kTestStrings) {
    const std::u16string expected = row.Text();
    if (expected.empty()) {
      // An empty entry loads as a missing one does.
      ++empty;
      // The string starts with a text to show that a failed load returns false without clearing
      // it.
      TStringEx unchanged(u"keep");
      EXPECT_FALSE(unchanged.LoadString(row.id, program)) << row.id;
      EXPECT_EQ(Text(unchanged), u"keep") << row.id;
      continue;
    }
    TStringEx s;
    EXPECT_TRUE(s.LoadString(row.id, program)) << row.id;
    EXPECT_EQ(Text(s), expected) << row.id;
    EXPECT_EQ(s.GetLength(), static_cast<int>(expected.size())) << row.id;
  }
  // Makes sure that the table really has its one empty row; without it the branch above would go
  // untested unnoticed.
  EXPECT_EQ(empty, 1u);
  TStringEx unchanged(u"keep");
  EXPECT_FALSE(unchanged.LoadString(999, program));
  EXPECT_EQ(Text(unchanged), u"keep");
}

#if !defined(_WIN32)
// Registering tables at run time is the Linux stand-in's own way of giving a module strings; on
// Windows they are the module's resources, fixed when it is linked.
TEST(StringExResources, AnUnregisteredTableLoadsNothing) {
  const HMODULE program = GetModuleHandleW(nullptr);
  const StringTableEntry entries[] = {{100, u"registered"}};
  ASSERT_TRUE(RegisterModuleStringTable(program, entries, 1));
  TStringEx s;
  EXPECT_TRUE(s.LoadString(100, program));
  EXPECT_EQ(Text(s), u"registered");
  UnregisterModuleStringTable(program);
  TStringEx unchanged(u"keep");
  // The same id loaded just before, so the failure comes from unregistering the table and not from
  // a wrong id.
  EXPECT_FALSE(unchanged.LoadString(100, program));
  EXPECT_EQ(Text(unchanged), u"keep");
}
#endif

TEST(StringExResources, SystemMessageTexts) {
  const TStringEx notFound = TStringEx::FromSystemMessage(ERROR_FILE_NOT_FOUND);
  // Guards the checks below: the message must hold more than its line end.
  ASSERT_GT(notFound.GetLength(), 2);
  // A system message is one line with its line end.
  EXPECT_EQ(Text(notFound.Right(2)), u"\r\n");
  // The first line end found is also the last two characters, so there is no break inside the
  // message.
  EXPECT_EQ(notFound.Find(u"\r\n", 0), notFound.GetLength() - 2);
  // A code with no message gives an empty string, not an error text.
  EXPECT_TRUE(TStringEx::FromSystemMessage(0x0001FFFFu).IsEmpty());
}

TEST(StringExResources, SystemMessagesInTheSystemsWords) {
  if (extinfo::test::RunningUnderWine()) GTEST_SKIP() << "Wine words its system messages its own way";
  // The exact wording is checked apart from the line form above, which holds whatever words the
  // system uses.
  const TStringEx notFound = TStringEx::FromSystemMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(notFound.StartsWith(u"The system cannot find the file specified.")) << notFound.GetLength();
}

// --- paths ----------------------------------------------------------------------------------

TEST(StringExPaths, TrailingSeparators) {
  struct Case {
    const char16_t* folder;
    const char16_t* backslashed;
    std::u16string separated;
  };
  // The separator the system's paths are built with: '/' on Linux, '\' on Windows.
  const std::u16string separator = kPathSeparator;
  // A folder that already ends in either kind of slash gets nothing added, whatever the platform.
  // An empty folder stays empty, since a separator alone would turn it into a root path.
  const Case cases[] = {
      {u"SOFTWARE\\Veltrix", u"SOFTWARE\\Veltrix\\", u"SOFTWARE\\Veltrix" + separator},
      {u"a\\", u"a\\", u"a\\"},
      {u"/opt/brevanta/", u"/opt/brevanta/", u"/opt/brevanta/"},
      {u"/opt/brevanta", u"/opt/brevanta\\", u"/opt/brevanta" + separator},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(TStringEx::AddTrailingBackslash(TStringEx(c.folder))), c.backslashed);
    EXPECT_EQ(Text(TStringEx::AddTrailingSeparator(TStringEx(c.folder))), c.separated);
  }
}

// --- array ----------------------------------------------------------------------------------

TEST(StringExArray, CopiesSkipNullElementsAndOwnTheirStrings) {
  TStringExArray array;
  EXPECT_TRUE(array.Add(TStringEx(u"one")));
  EXPECT_TRUE(array.Add(TStringEx()));
  // Puts a null pointer into the array itself, unlike Add with a null string, which stores a real
  // but empty element.
  array.push_back(nullptr);
  array.Add(TStringEx(u"two"));
  ASSERT_EQ(array.size(), 4u);
  EXPECT_NE(array[1], nullptr);  // a null string is copied as a null string
  EXPECT_TRUE(array[1]->IsEmpty());

  TStringExArray copy(array);
  // Only the null pointer is dropped, so later elements move up: two is at index 3 in the source
  // and at index 2 in the copy.
  ASSERT_EQ(copy.size(), 3u);
  // Each array owns its strings; sharing the pointers would release them twice.
  EXPECT_NE(copy[0], array[0]);
  EXPECT_EQ(Text(*copy[2]), u"two");

  TStringExArray assigned;
  assigned.Add(TStringEx(u"stale"));
  assigned = array;
  EXPECT_EQ(assigned.size(), 3u);

  TStringExArray moved(std::move(copy));
  EXPECT_EQ(moved.size(), 3u);

  const WCHAR* texts[] = {u"a", u"b", nullptr};
  TStringExArray fromTexts(3, texts);
  // A null text still takes up an element here, whereas copying an array leaves null pointers out.
  ASSERT_EQ(fromTexts.size(), 3u);
  EXPECT_EQ(Text(*fromTexts[1]), u"b");
  fromTexts.Clear();
  EXPECT_TRUE(fromTexts.empty());
}

}  // namespace
