// swscanf's integer and character fields, as the strict GUID parser scans them.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/WideRuntime.h"

namespace {

// Scans text with swscanf and checks the number of fields stored, their values and the point where
// scanning stops. The first tests read a whole braced GUID through this format, whose widths cut
// the digit groups into eleven numbers. A table then takes single integer conversions one at a
// time, each into a zeroed 64-bit value. The last tests cover destinations of different widths,
// character fields, suppressed fields and the string conversion, which stores nothing.
constexpr const WCHAR* kBracedGuidFormat = u"{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}";

// The short groups are stored in full UINTs as well, because %x writes 32 bits however few digits
// its width allows.
struct GuidFields {
  ULONG data1 = 0;
  UINT rest[10] = {};
};

// The addresses must follow the order of the conversions. The result is the number of fields
// stored, so 11 means a complete match.
int ScanGuid(const WCHAR* text, GuidFields& f) {
  return swscanf(text, kBracedGuidFormat, &f.data1, &f.rest[0], &f.rest[1], &f.rest[2], &f.rest[3], &f.rest[4],
                 &f.rest[5], &f.rest[6], &f.rest[7], &f.rest[8], &f.rest[9]);
}

TEST(Scan, ReadsTheElevenFieldsOfABracedGuid) {
  GuidFields f;
  ASSERT_EQ(ScanGuid(u"{12345678-9abc-DEF0-0123-456789ABCDEF}", f), 11);
  EXPECT_EQ(f.data1, 0x12345678u);
  EXPECT_EQ(f.rest[0], 0x9ABCu);
  EXPECT_EQ(f.rest[1], 0xDEF0u);
  EXPECT_EQ(f.rest[2], 0x01u);
  EXPECT_EQ(f.rest[9], 0xEFu);
}

TEST(Scan, AcceptsASignAndAHexPrefixWithinTheFieldWidth) {
  GuidFields f;
  // A sign or prefix uses up part of the width. "0x123456" fills the field of 8, and "+abc" and
  // "0x12" fill fields of 4. "0x0x" is split into two fields of 2, each a prefix with nothing
  // after it.
  ASSERT_EQ(ScanGuid(u"{0x123456-+abc-0x12-0x0x-000000000000}", f), 11);
  EXPECT_EQ(f.data1, 0x123456u);
  EXPECT_EQ(f.rest[0], 0xABCu);
  EXPECT_EQ(f.rest[1], 0x12u);
  EXPECT_EQ(f.rest[2], 0u) << "\"0x\" without digits reads as 0";
  EXPECT_EQ(f.rest[3], 0u);
}

TEST(Scan, StopsAtTheFirstFieldThatDoesNotMatch) {
  GuidFields f;
  // The first field ends at the G with seven digits and is still stored; the scan then fails
  // because a dash is expected there.
  EXPECT_EQ(ScanGuid(u"{1234567G-9abc-DEF0-0123-456789ABCDEF}", f), 1);
  // Here the first character after the brace is no digit, so nothing is stored.
  EXPECT_EQ(ScanGuid(u"{g2345678-9abc-DEF0-0123-456789ABCDEF}", f), 0);
}

// Each format holds one conversion. expectedValue counts only when expectedFields is 1.
struct ScanRow {
  const char* name;
  const WCHAR* input;
  const WCHAR* format;
  int expectedFields;
  ULONGLONG expectedValue;
};

constexpr ULONGLONG kPointerMask = sizeof(void*) == 8 ? ~ULONGLONG{0} : ULONGLONG{0xFFFFFFFF};

void PrintTo(const ScanRow& row, std::ostream* out) { *out << row.name; }

class ScanHex : public testing::TestWithParam<ScanRow> {};

TEST_P(ScanHex, FollowsTheRuntimeRules) {
  const ScanRow& row = GetParam();
  ULONGLONG value = 0;
  EXPECT_EQ(swscanf(row.input, row.format, &value), row.expectedFields);
  if (row.expectedFields == 1) {
    EXPECT_EQ(value, row.expectedValue);
  }
}

// Blanks in front are not part of the width, but the prefix is: %3I64x takes "0x1" from "0x1F" and
// gives 1. The result is -1 when the input ends before the first conversion, as with empty or
// blank text, and 0 when there is input that does not match.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScanHex,
    testing::Values(ScanRow{"Plain", u"ff", u"%I64x", 1, 0xFF}, ScanRow{"UpperCaseDigits", u"AbC", u"%llx", 1, 0xABC},
                    ScanRow{"LeadingBlanksNotCounted", u"   1f", u"%2I64x", 1, 0x1F},
                    ScanRow{"WidthLimits", u"12345", u"%3I64x", 1, 0x123},
                    ScanRow{"Prefix", u"0x1F", u"%I64x", 1, 0x1F},
                    ScanRow{"PrefixCountsInWidth", u"0x1F", u"%3I64x", 1, 0x1},
                    ScanRow{"NegativeWraps", u"-1", u"%I64x", 1, ~ULONGLONG{0}},
                    ScanRow{"PlusSign", u"+a", u"%I64x", 1, 0xA},
                    ScanRow{"NoDigit", u"g", u"%I64x", 0, 0},
                    ScanRow{"SignOnly", u"-", u"%I64x", 0, 0},
                    ScanRow{"EmptyInputIsEof", u"", u"%I64x", -1, 0},
                    ScanRow{"BlankInputIsEof", u"   ", u"%I64x", -1, 0},
                    ScanRow{"LiteralMismatch", u"x1", u"y%I64x", 0, 0},
                    ScanRow{"Decimal", u"-42", u"%I64d", 1, static_cast<ULONGLONG>(-42)},
                    ScanRow{"IntegerByPrefix", u"0x10", u"%I64i", 1, 16},
                    ScanRow{"OctalByPrefix", u"010", u"%I64i", 1, 8},
                    // A pointer-sized field stores the low bits of what it reads (32 of them
                    // in the 32-bit build), into the low bytes of the zeroed 64-bit value.
                    ScanRow{"PointerSizedI", u"123456789ab", u"%Ix", 1, 0x123456789AB & kPointerMask},
                    ScanRow{"PointerSizedZ", u"-1", u"%zx", 1, ~ULONGLONG{0} & kPointerMask},
                    ScanRow{"PointerSizedT", u"fedcba987", u"%tx", 1, 0xFEDCBA987 & kPointerMask},
                    // intmax_t is 64 bits wide in every build.
                    ScanRow{"IntMaxJ", u"4294967296", u"%jd", 1, 0x100000000}),
    [](const testing::TestParamInfo<ScanRow>& info) { return std::string(info.param.name); });

TEST(Scan, StoresTruncatedToTheDestinationWidth) {
  // Each destination has exactly the width its conversion stores. 12345 read as hexadecimal keeps
  // its low 16 bits, 0x2345, and 123456789 keeps its low 32, 0x23456789.
  WORD shortValue = 0;
  UINT intValue = 0;
  ULONG longValue = 0;
  EXPECT_EQ(swscanf(u"12345 123456789 -1", u"%hx %x %lx", &shortValue, &intValue, &longValue), 3);
  EXPECT_EQ(shortValue, 0x2345);
  EXPECT_EQ(intValue, 0x23456789u);
  EXPECT_EQ(longValue, 0xFFFFFFFFu) << "%lx is 32 bits, as Windows long";
}

TEST(Scan, CharactersAreCopiedAsTheyStand) {
  // Room for exactly three characters: %3c adds no terminator, so the text is built below with an
  // explicit length. It does not skip the blank in front either.
  WCHAR chars[3] = {};
  WCHAR one = 0;
  int consumed = 0;
  EXPECT_EQ(swscanf(u" ab-c", u"%3c%c%n", chars, &one, &consumed), 2);
  EXPECT_EQ(std::u16string(chars, 3), u" ab");
  EXPECT_EQ(one, u'-');
  // Three characters and then one. %n stores this position but does not count as a field, so the
  // call returns 2.
  EXPECT_EQ(consumed, 4);
}

TEST(Scan, SuppressedFieldsAreReadButNotCounted) {
  UINT value = 0;
  // %*x reads ff and throws it away, so it takes no argument and the only pointer belongs to the
  // second field.
  EXPECT_EQ(swscanf(u"ff 10", u"%*x %x", &value), 1);
  EXPECT_EQ(value, 0x10u);
}

TEST(Scan, StringConversionsAreNotOffered) {
  WCHAR text[8] = {};
  // The scan ends at %s with no field stored, and the zeroed buffer stays as it was.
  EXPECT_EQ(swscanf(u"abc", u"%s", text), 0);
  EXPECT_EQ(text[0], 0);
}

}  // namespace
