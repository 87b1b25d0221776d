/*
 * Checks that a TStringExBuilder ends up with the same result as appending directly to a
 * TStringEx. A table of pieces feeds one parameterized test, which makes each append on both
 * objects, compares length and text after every step, then takes the built string and compares its
 * capacity too. A separate test mixes the builder's other kinds of input in one text.
 */
#include "foundation/StringExBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/StringEx.h"
#include "platform/Bstr.h"

namespace {

// One append: a piece of `count` characters (the piece may hold a 0), or a whole text.
struct Piece {
  std::u16string text;
  // A negative count stands for a null text: the test then passes nullptr with length 0 and does
  // not read `text`.
  int count;
};

struct BuilderCase {
  const char* name;
  std::vector<Piece> pieces;
};

// Pieces with embedded zeros are spelled with their length, since a literal would end there.
const std::u16string kEmbedded(u"ab\0cd", 5);

class StringExBuilderAppends : public testing::TestWithParam<BuilderCase> {};

// The builder's text and capacity after each piece are those of the same appends on a string.
TEST_P(StringExBuilderAppends, EndAsTheSameAppendsOnAStringEnd) {
  TStringEx expected;
  TStringExBuilder builder;
  for (const Piece& piece : GetParam().pieces) {
    const WCHAR* text = piece.count < 0 ? nullptr : piece.text.c_str();
    expected.Append(text, piece.count < 0 ? 0 : piece.count);
    builder.Append(text, piece.count < 0 ? 0 : piece.count);
    ASSERT_EQ(builder.GetLength(), expected.GetLength());
    // The view made from c_str() ends at the first 0, so the five-character piece shows as ab, and
    // XY after it must give abXY.
    ASSERT_EQ(builder.View(), std::u16string_view(expected.c_str()));
  }
  const DWORD capacity = expected.GetCapacity();
  // Take leaves the builder empty, which the last two checks rely on.
  const TStringEx built = builder.Take();
  EXPECT_EQ(std::u16string_view(built.c_str()), std::u16string_view(expected.c_str()));
  EXPECT_EQ(built.GetCapacity(), capacity);
  EXPECT_EQ(builder.GetLength(), 0);
  EXPECT_TRUE(builder.View().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringExBuilderAppends,
    testing::Values(BuilderCase{"nothing", {}},
                    BuilderCase{"OnePiece", {{u"abc", 3}}},
                    BuilderCase{"PiecesGrowTheBufferByThirteenTenths", {{u"abc", 3}, {u"defgh", 5}, {u"ij", 2}}},
                    BuilderCase{"NullAndEmptyPiecesAddNothing", {{u"", 0}, {u"x", -1}, {u"ab", 2}, {u"", 0}}},
                    BuilderCase{"APartOfAPiece", {{u"abcdef", 3}, {u"ghijk", 1}}},
                    BuilderCase{"AZeroInAPieceEndsTheTextForTheNext", {{kEmbedded, 5}, {u"XY", 2}}},
                    BuilderCase{"APieceThatStartsWithZeroAddsNothing", {{u"ab", 2}, {std::u16string(u"\0z", 2), 2}}},
                    BuilderCase{"ManyPieces", std::vector<Piece>(300, Piece{u"line of a report\r\n", 18})}),
    [](const testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

TEST(StringExBuilder, AppendsTextsStringsFormatsAndBstrs) {
  TStringExBuilder builder;
  builder += u"a";
  builder += static_cast<const WCHAR*>(nullptr);
  builder += TStringEx(u"b");
  builder += TStringEx();
  builder.AppendFormat(u"%-4s|%d", u"c", 42);
  builder.AppendBstr(SysAllocString(u"de"));
  builder.AppendBstr(nullptr);
  // The format pads c to four places: a, b, c with three blanks, the bar, 42 and de make 11
  // characters.
  EXPECT_EQ(builder.View(), u"abc   |42de");
  EXPECT_EQ(builder.GetLength(), 11);
}

}  // namespace
