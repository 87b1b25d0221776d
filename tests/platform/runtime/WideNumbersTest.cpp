// Numbers from wide text with the Windows overflow rules.

#include <cerrno>
#include <clocale>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/WideRuntime.h"
#include "support/ScopedState.h"
#include "support/TestProcess.h"

namespace {

// Checks how wide text is read as 32-bit, 64-bit and floating-point numbers: the value, where
// reading stops and what errno says. The 32-bit cases are tables of rows, each run as its own
// test, and the rest are written out call by call. Since errno keeps its last value until
// something changes it, the tests that check it set it to 0 first. The locale tests switch the
// process to a decimal comma and are skipped when that locale is not installed.
struct UnsignedRow {
  const char* name;
  const WCHAR* text;
  int base;
  ULONG expected;
  std::size_t used;  // characters consumed
  bool range;        // ERANGE expected
};

void PrintTo(const UnsignedRow& row, std::ostream* out) { *out << row.name; }

class ToULong : public testing::TestWithParam<UnsignedRow> {};

// The end pointer is compared as an offset, which includes blanks, sign and prefix: " \t+7z" uses
// 4. When there is no digit at all it goes back to the start, so "  z" uses 0 and not 2.
TEST_P(ToULong, MatchesTheRuntime) {
  const UnsignedRow& row = GetParam();
  WCHAR* end = nullptr;
  errno = 0;
  EXPECT_EQ(wcstoul(row.text, &end, row.base), row.expected);
  EXPECT_EQ(static_cast<std::size_t>(end - row.text), row.used);
  // Works both ways: rows without a range error fail if ERANGE is set.
  EXPECT_EQ(errno == ERANGE, row.range);
}

// A minus sign negates modulo 2^32, so -4294967295 becomes 1 with no error. The magnitude is
// checked before that, and -4294967296 therefore saturates. "0x" without digits reads the 0 and
// stops at the x, using one character. "zz" in base 36 is 35 * 36 + 35 = 1295.
INSTANTIATE_TEST_SUITE_P(
    Rows, ToULong,
    testing::Values(UnsignedRow{"Plain", u"123", 10, 123, 3, false},
                    UnsignedRow{"MinusOneIsTheMaximum", u"-1", 10, 4294967295u, 2, false},
                    UnsignedRow{"NegationModulo", u"-4294967295", 10, 1, 11, false},
                    UnsignedRow{"Maximum", u"4294967295", 10, 4294967295u, 10, false},
                    UnsignedRow{"OverflowSaturates", u"4294967296", 10, 4294967295u, 10, true},
                    UnsignedRow{"NegativeOverflowSaturates", u"-4294967296", 10, 4294967295u, 11, true},
                    UnsignedRow{"LongOverflowSaturates", u"99999999999999999999999", 10, 4294967295u, 23, true},
                    UnsignedRow{"Hex", u"0x1F", 16, 31, 4, false},
                    UnsignedRow{"HexByPrefix", u"0X1f", 0, 31, 4, false},
                    UnsignedRow{"OctalByPrefix", u"010", 0, 8, 3, false},
                    UnsignedRow{"PrefixWithoutDigits", u"0x", 16, 0, 1, false},
                    UnsignedRow{"BlanksAndSign", u" \t+7z", 10, 7, 4, false},
                    UnsignedRow{"NoDigits", u"  z", 10, 0, 0, false},
                    UnsignedRow{"Empty", u"", 10, 0, 0, false},
                    UnsignedRow{"Base36", u"zz", 36, 1295, 2, false},
                    UnsignedRow{"FullWidthDigits", u"\uFF11\uFF12", 10, 12, 2, false},
                    UnsignedRow{"ArabicIndicDigits", u"\u0664\u0662", 10, 42, 2, false}),
    [](const testing::TestParamInfo<UnsignedRow>& info) { return std::string(info.param.name); });

// Base 10 throughout, and no count of characters used, because the test passes a null end pointer.
struct SignedRow {
  const char* name;
  const WCHAR* text;
  LONG expected;
  bool range;
};

void PrintTo(const SignedRow& row, std::ostream* out) { *out << row.name; }

class ToLong : public testing::TestWithParam<SignedRow> {};

// The limits are those of a 32-bit LONG, even where the platform's own long has 64 bits.
TEST_P(ToLong, SaturatesAtThe32BitLimits) {
  const SignedRow& row = GetParam();
  errno = 0;
  EXPECT_EQ(wcstol(row.text, nullptr, 10), row.expected);
  EXPECT_EQ(errno == ERANGE, row.range);
}

// The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int before the
// minus is applied. Both limits are valid values and must not raise ERANGE; one step beyond either
// of them must.
INSTANTIATE_TEST_SUITE_P(Rows, ToLong,
                         testing::Values(SignedRow{"Maximum", u"2147483647", 2147483647, false},
                                         SignedRow{"AboveMaximum", u"2147483648", 2147483647, true},
                                         SignedRow{"Minimum", u"-2147483648", -2147483647 - 1, false},
                                         SignedRow{"BelowMinimum", u"-2147483649", -2147483647 - 1, true},
                                         SignedRow{"Negative", u"-12", -12, false}),
                         [](const testing::TestParamInfo<SignedRow>& info) { return std::string(info.param.name); });

TEST(Numbers, SixtyFourBitFunctionsSaturateAtTheirLimits) {
  // Cleared once for the two valid limits, which must leave it at 0, and for the overflow that
  // then sets it.
  errno = 0;
  EXPECT_EQ(_wcstoi64(u"9223372036854775807", nullptr, 10), std::numeric_limits<LONGLONG>::max());
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(_wcstoi64(u"-9223372036854775808", nullptr, 10), std::numeric_limits<LONGLONG>::min());
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(_wcstoi64(u"9223372036854775808", nullptr, 10), std::numeric_limits<LONGLONG>::max());
  EXPECT_EQ(errno, ERANGE);
  // The ERANGE from the signed overflow would otherwise still be there.
  errno = 0;
  EXPECT_EQ(_wcstoui64(u"18446744073709551615", nullptr, 10), std::numeric_limits<ULONGLONG>::max());
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(_wcstoui64(u"-1", nullptr, 10), std::numeric_limits<ULONGLONG>::max());
  EXPECT_EQ(_wcstoui64(u"18446744073709551616", nullptr, 10), std::numeric_limits<ULONGLONG>::max());
  EXPECT_EQ(errno, ERANGE);
  // Skips the blank and stops at the first character that is not a digit.
  EXPECT_EQ(_wtoi(u" 42abc"), 42);
}

TEST(Numbers, InvalidBaseGivesZero) {
  WCHAR* end = nullptr;
  // The text is a valid number, so the zero and the unmoved end pointer come from the base alone.
  // Valid bases are 0 and 2 to 36, which makes 1 and 37 the nearest wrong ones.
  const WCHAR* text = u"12";
  errno = 0;
  EXPECT_EQ(wcstol(text, &end, 1), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(end, text);
  EXPECT_EQ(wcstoul(text, nullptr, 37), 0u);
}

TEST(Numbers, DoublesParseWhateverTheProcessLocale) {
  const extinfo::test::ScopedNumericLocale german(extinfo::test::kDecimalCommaLocale);
  if (!german.available()) GTEST_SKIP() << extinfo::test::MissingPrerequisite(std::string("the locale ") +
                                                                             extinfo::test::kDecimalCommaLocale);
  // Proves that the comma is in force; otherwise the checks below would say nothing about the
  // locale.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",") << "the process now reads a decimal comma";
  WCHAR* end = nullptr;
  const WCHAR* text = u"  -1.5e3x";
  EXPECT_DOUBLE_EQ(wcstod(text, &end), -1500.0);
  // Two blanks and the six characters of -1.5e3 are used, and the x is left.
  EXPECT_EQ(end, text + 8);
  EXPECT_DOUBLE_EQ(wcstod(u"0.25", nullptr), 0.25);
  // A reader that followed the process locale would take all three characters and return 2.5.
  const WCHAR* comma = u"2,5";
  EXPECT_DOUBLE_EQ(wcstod(comma, &end), 2.0) << "a comma ends the number";
  EXPECT_EQ(end, comma + 1);
}

TEST(Numbers, HexadecimalInfinityAndNanParseWhateverTheProcessLocale) {
  // The Windows build reads doubles with the C runtime's own reader, which under Wine (its
  // msvcrt) reads none of these spellings.
  if (extinfo::test::RunningUnderWine())
    GTEST_SKIP() << "Wine's C runtime reads no hexadecimal doubles, \"INFINITY\" or \"nan\"";
  const extinfo::test::ScopedNumericLocale german(extinfo::test::kDecimalCommaLocale);
  if (!german.available()) GTEST_SKIP() << extinfo::test::MissingPrerequisite(std::string("the locale ") +
                                                                             extinfo::test::kDecimalCommaLocale);
  // 1.8 in hexadecimal is 1.5, and p1 doubles it.
  EXPECT_DOUBLE_EQ(wcstod(u"0x1.8p1", nullptr), 3.0);
  EXPECT_TRUE(std::isinf(wcstod(u"INFINITY", nullptr)));
  EXPECT_TRUE(std::isnan(wcstod(u"nan", nullptr)));
  // A NaN is not equal even to itself, so it is tested by kind and not by value.
  EXPECT_TRUE(std::isnan(wcstod(u"-NaN", nullptr)));
}

TEST(Numbers, DoubleOverflowSaturatesWithRangeError) {
  errno = 0;
  EXPECT_EQ(wcstod(u"1e400", nullptr), HUGE_VAL);
  EXPECT_EQ(errno, ERANGE);
  // Reset so that the second ERANGE has to come from the negative overflow.
  errno = 0;
  EXPECT_EQ(wcstod(u"-1e400", nullptr), -HUGE_VAL);
  EXPECT_EQ(errno, ERANGE);
}

TEST(Numbers, DoubleWithoutANumberReadsNothing) {
  WCHAR* end = nullptr;
  const WCHAR* text = u"  abc";
  EXPECT_EQ(wcstod(text, &end), 0.0);
  // The end is the very start of the text, before the blanks, which is how a caller tells "no
  // number" from a real 0.
  EXPECT_EQ(end, text);
  const WCHAR* dot = u".";
  EXPECT_EQ(wcstod(dot, &end), 0.0);
  EXPECT_EQ(end, dot);
}

}  // namespace
