// The wide printf family: every conversion against its Windows output, and the buffer rules.

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/WideRuntime.h"
#include "support/GuardedBuffer.h"
#include "support/ScopedState.h"

namespace {

using extinfo::test::kCanary;

// Formats through _snwprintf_s into a buffer followed by canaries, checks that the length
// measure agrees and that nothing was written past the buffer, and returns the text.
template <class... Args>
std::u16string Formatted(const WCHAR* format, Args... args) {
  // The text is measured first so that the buffer can be made large enough: a result of 512 or
  // more gets exactly its length plus the terminator, anything shorter gets 512. Truncation
  // therefore never hides a wrong result, and a measure of -1 also falls back to 512.
  const int measured = _scwprintf(format, args...);
  const std::size_t kSize = measured >= 512 ? static_cast<std::size_t>(measured) + 1 : 512;
  // The whole vector starts as canaries, but the formatter is told only about the first kSize
  // elements. The last 16 must still be canaries afterwards.
  std::vector<WCHAR> buffer(kSize + 16, kCanary);
  const int written = _snwprintf_s(buffer.data(), kSize, _TRUNCATE, format, args...);
  EXPECT_EQ(written, measured) << "the length measure disagrees with the text written";
  for (std::size_t i = kSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kCanary) << "written past the end";
  // A failed call returns a negative number, which would turn into a huge index in the lines
  // below. The marker text makes the row fail with a readable difference instead.
  if (written < 0) return u"<failed>";
  EXPECT_EQ(buffer[static_cast<std::size_t>(written)], 0) << "not terminated";
  return std::u16string(buffer.data(), static_cast<std::size_t>(written));
}

// The argument types differ from row to row, so the call is stored behind a std::function that
// takes nothing and returns the finished text.
struct FormatRow {
  const char* call;
  std::u16string expected;
  std::function<std::u16string()> format;
};

// What depends on the build's pointer size: size_t's largest value, and a pointer's digits.
const std::u16string kSizeMaxText = sizeof(std::size_t) == 8 ? u"18446744073709551615" : u"4294967295";
// Two hexadecimal digits for each byte of a pointer: 16 zeros in a 64-bit build, 8 in a 32-bit
// one.
const std::u16string kPointerZeros(2 * sizeof(void*), u'0');

// Turns one line of the table into a row. The arguments are spelled out as text for the failure
// message and also placed in a lambda, so nothing is formatted while the table is being built.
// That matters because Formatted contains expectations, which have to run inside the test they
// belong to.
#define ROW(expected, ...) \
  FormatRow { #__VA_ARGS__, expected, [] { return Formatted(__VA_ARGS__); } }

// Built on the first call and kept, so the size read when the suite is registered and the indices
// used later refer to the same table. Adding a row needs no other change.
const std::vector<FormatRow>& Rows() {
  // Some rows show how flags interact. A precision switches off zero padding for integers, so
  // %08.3d of 7 is five blanks and 007. A negative star width means left alignment, while a
  // negative star precision counts as none given. Zero gets no 0x prefix from #, and an infinity
  // is padded with blanks even when zeros are asked for. %hd keeps the low 16 bits, which makes
  // 65535 print as -1. Rows with a second argument after a wide one show that the first took the
  // right amount of argument space.
  static const std::vector<FormatRow> rows = {
      // signed decimal
      ROW(u"42", u"%d", 42),
      ROW(u"-42", u"%d", -42),
      ROW(u"-2147483648", u"%i", INT_MIN),
      ROW(u"   42", u"%5d", 42),
      ROW(u"42   |", u"%-5d|", 42),
      ROW(u"00042", u"%05d", 42),
      ROW(u"-0042", u"%05d", -42),
      ROW(u"+42", u"%+d", 42),
      ROW(u" 42", u"% d", 42),
      ROW(u"+3   |", u"%-+5d|", 3),
      ROW(u"007", u"%.3d", 7),
      ROW(u"", u"%.0d", 0),
      ROW(u"     007", u"%08.3d", 7),
      ROW(u"-1", u"%hd", 65535),
      ROW(u"-5", u"%ld", LONG{-5}),
      ROW(u"-9223372036854775808", u"%I64d", std::numeric_limits<LONGLONG>::min()),
      ROW(u"9223372036854775807", u"%lld", std::numeric_limits<LONGLONG>::max()),
      ROW(u"-7", u"%I32d", -7),
      // unsigned, octal, hexadecimal
      ROW(u"4294967295", u"%u", 4294967295u),
      ROW(u"4000000000", u"%lu", ULONG{4000000000u}),
      ROW(u"18446744073709551615", u"%I64u", std::numeric_limits<ULONGLONG>::max()),
      ROW(kSizeMaxText, u"%Iu", std::numeric_limits<std::size_t>::max()),
      ROW(kSizeMaxText, u"%zu", std::numeric_limits<std::size_t>::max()),
      ROW(kSizeMaxText + u" 8", u"%zu %d", std::numeric_limits<std::size_t>::max(), 8),
      // intmax_t is 64 bits wide in every build, and the next argument follows it.
      ROW(u"-9223372036854775808 8", u"%jd %d", std::numeric_limits<std::intmax_t>::min(), 8),
      ROW(u"ff", u"%x", 255),
      ROW(u"ABCDEF", u"%X", 0xABCDEF),
      ROW(u"05", u"%02X", 5),
      ROW(u"ABC", u"%02X", 0xABC),
      ROW(u"2345", u"%hX", 0x12345),
      ROW(u"FFFFFFFFFFFFFFFF", u"%I64X", ~ULONGLONG{0}),
      ROW(u"0xff", u"%#x", 255),
      ROW(u"0XFF", u"%#X", 255),
      ROW(u"0", u"%#x", 0),
      ROW(u"0x00ff", u"%#06x", 255),
      ROW(u"10", u"%o", 8),
      ROW(u"010", u"%#o", 8),
      // strings and characters
      ROW(u"abc", u"%s", u"abc"),
      ROW(u"abc                 |", u"%-20s|", u"abc"),
      ROW(u"                       abc", u"%26s", u"abc"),
      ROW(u"ab", u"%.2s", u"abc"),
      ROW(u"(null)", u"%s", static_cast<const WCHAR*>(nullptr)),
      ROW(u"(n", u"%.2s", static_cast<const WCHAR*>(nullptr)),
      ROW(u"narrow", u"%S", "narrow"),
      ROW(u"narrow", u"%hs", "narrow"),
      ROW(u"(null)", u"%S", static_cast<const char*>(nullptr)),
      ROW(u"\u00E9", u"%S", "\xE9"),
      ROW(u"wide", u"%ls", u"wide"),
      ROW(u"wide", u"%ws", u"wide"),
      ROW(u"wide", u"%lS", u"wide"),
      ROW(u"000ab", u"%05s", u"ab"),
      ROW(u"one-two", u"%s%s", u"one-", u"two"),
      ROW(u"Z", u"%c", u'Z'),
      ROW(u"\u20AC", u"%c", 0x20AC),
      ROW(u"a", u"%C", 'a'),
      ROW(u"b", u"%hc", 'b'),
      ROW(u"x", u"%lc", u'x'),
      ROW(u"  x", u"%3c", u'x'),
      ROW(u"x  |", u"%-3c|", u'x'),
      // floating point
      ROW(u"1.500000", u"%f", 1.5),
      ROW(u"3.14", u"%.2f", 3.14159),
      ROW(u"2.000", u"%.*lf", 3, 2.0),
      ROW(u"12.35", u"%.*lf", 2, 12.3456),
      ROW(u"1.234568e+04", u"%e", 12345.678),
      ROW(u"1.234568E+04", u"%E", 12345.678),
      ROW(u"0.0001", u"%g", 0.0001),
      ROW(u"1e+20", u"%g", 1e20),
      ROW(u"1E+20", u"%G", 1e20),
      ROW(u"     3.142", u"%10.3f", 3.14159),
      ROW(u"2.5       |", u"%-10.1f|", 2.5),
      ROW(u"-000003.50", u"%010.2f", -3.5),
      ROW(u"+1.000000", u"%+f", 1.0),
      ROW(u"0x1.0000000000000p+0", u"%a", 1.0),
      ROW(u"inf", u"%f", HUGE_VAL),
      ROW(u"-inf", u"%f", -HUGE_VAL),
      ROW(u"INF", u"%E", HUGE_VAL),
      ROW(u"       inf", u"%010f", HUGE_VAL),
      ROW(u"nan", u"%f", std::numeric_limits<double>::quiet_NaN()),
      ROW(u"-nan(ind)", u"%f", -std::numeric_limits<double>::quiet_NaN()),
      ROW(u"1.500000", u"%Lf", 1.5),
      // pointers, literals, star width and precision
      ROW(kPointerZeros.substr(4) + u"1234", u"%p", reinterpret_cast<void*>(std::uintptr_t{0x1234})),
      ROW(kPointerZeros, u"%p", static_cast<void*>(nullptr)),
      ROW(u"100%", u"100%%"),
      ROW(u"   42", u"%*d", 5, 42),
      ROW(u"42   |", u"%*d|", -5, 42),
      ROW(u"ab", u"%.*s", 2, u"abcd"),
      ROW(u"5", u"%.*d", -1, 5),
      ROW(u"0x1f: -- Dur(12,345 ms): label Exit \r\n", u"0x%x: %s Dur(%d,%d ms): %s Exit \r\n", 0x1f, u"--",
          12, 345, u"label"),
      ROW(u"10.0.0.1", u"%d.%d.%d.%d", 10, 0, 0, 1),
  };
  return rows;
}

// The parameter is an index into Rows() and not the row itself, so googletest has a plain number
// to print. The failure message adds the text of the call.
class FormatConversion : public testing::TestWithParam<std::size_t> {};

TEST_P(FormatConversion, GivesTheWindowsText) {
  const FormatRow& row = Rows()[GetParam()];
  EXPECT_EQ(row.format(), row.expected) << row.call;
}

// The end of the range is exclusive, so the last index is Rows().size() - 1.
INSTANTIATE_TEST_SUITE_P(Rows, FormatConversion, testing::Range<std::size_t>(0, Rows().size()));

using extinfo::test::GuardedBuffer;

// size is the capacity in characters, terminator included. count is the most characters to write
// without the terminator, or _TRUNCATE to take whatever fits.
struct TruncationRow {
  const char* name;
  std::size_t size;
  std::size_t count;
  const WCHAR* text;
  int expectedResult;
  std::u16string expectedText;
  int expectedErrno;  // 0: not checked
};

// googletest finds this by argument lookup, so it must stay in the same namespace as the row type.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const TruncationRow& row, std::ostream* out) { *out << row.name; }

class FormatTruncation : public testing::TestWithParam<TruncationRow> {};

// Runs one row through a single %s, so the length of the text alone decides the outcome. The tail
// is checked after successes and failures alike.
TEST_P(FormatTruncation, NeverWritesPastTheBuffer) {
  const TruncationRow& row = GetParam();
  GuardedBuffer buffer(row.size);
  // Successful library calls do not reset errno, so an old value could otherwise pass for the
  // expected one.
  errno = 0;
  const int result = _snwprintf_s(buffer.data.data(), row.size, row.count, u"%s", row.text);
  EXPECT_EQ(result, row.expectedResult);
  EXPECT_EQ(buffer.Text(), row.expectedText);
  if (row.expectedErrno != 0) {
    EXPECT_EQ(errno, row.expectedErrno);
  }
  EXPECT_TRUE(buffer.TailIntact());
}

// A size of 8 holds seven characters and the terminator, so "abcdefg" fits and "abcdefgh" is cut
// to seven with -1. A count below the size cuts in the same way: 3 of "abcdef" leaves "abc". When
// the count would let through more than the size can hold, as with "abcd" at 4 and 4, nothing is
// kept: the buffer is emptied and errno is ERANGE.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormatTruncation,
    testing::Values(TruncationRow{"TruncateFits", 8, _TRUNCATE, u"abcdefg", 7, u"abcdefg", 0},
                    TruncationRow{"TruncateCuts", 8, _TRUNCATE, u"abcdefgh", -1, u"abcdefg", 0},
                    TruncationRow{"CountBelowSizeFits", 10, 3, u"abc", 3, u"abc", 0},
                    TruncationRow{"CountBelowSizeCuts", 10, 3, u"abcdef", -1, u"abc", 0},
                    TruncationRow{"CountZero", 10, 0, u"abc", -1, u"", 0},
                    TruncationRow{"CountAtSizeFits", 4, 4, u"abc", 3, u"abc", 0},
                    TruncationRow{"CountAtSizeOverflows", 4, 4, u"abcd", -1, u"", ERANGE},
                    TruncationRow{"CountAboveSizeOverflows", 4, 100, u"abcdefgh", -1, u"", ERANGE}),
    [](const testing::TestParamInfo<TruncationRow>& info) { return std::string(info.param.name); });

TEST(Format, StringOfFormatLimitFitsInTheStringBuffer) {
  // The string class formats into 257 characters with at most 256 written.
  const std::u16string exact(256, u'x');
  // One character over the count. The count of 256 stops the text before the size of 257 does, so
  // this is a cut that keeps its text and not an overflow that empties the buffer.
  const std::u16string over(257, u'x');
  GuardedBuffer buffer(257);
  EXPECT_EQ(_snwprintf_s(buffer.data.data(), 257, 256, u"%s", exact.c_str()), 256);
  EXPECT_EQ(buffer.Text(), exact);
  EXPECT_EQ(_snwprintf_s(buffer.data.data(), 257, 256, u"%s", over.c_str()), -1);
  // The cut text is the first 256 of 257 equal characters, which is the same text as before.
  EXPECT_EQ(buffer.Text(), exact);
  EXPECT_TRUE(buffer.TailIntact());
  // Measuring knows no limit and reports the full length.
  EXPECT_EQ(_scwprintf(u"%s", over.c_str()), 257);
}

TEST(Format, HugeWidthIsMeasuredAndCutWithoutWritingPastTheBuffer) {
  // Two billion is still below the largest int, 2147483647, so the length can be returned.
  EXPECT_EQ(_scwprintf(u"%2000000000d", 1), 2000000000);
  GuardedBuffer buffer(16);
  EXPECT_EQ(_snwprintf_s(buffer.data.data(), 16, _TRUNCATE, u"%2000000000d", 1), -1);
  // The padding comes before the digit, so the 15 characters that fit are all blanks and the 1 is
  // never reached.
  EXPECT_EQ(buffer.Text(), std::u16string(15, u' '));
  EXPECT_TRUE(buffer.TailIntact());
}

TEST(Format, PrecisionBeyondTheExactDigitsAddsZeros) {
  // The values used here are exact in binary, so the digits after them are zeros. With 1200
  // decimals, 0.5 is one 5 and 1199 zeros. The results are longer than 512 characters, so
  // Formatted sizes its buffer from the measure.
  const std::u16string zeros(1199, u'0');
  EXPECT_EQ(Formatted(u"%.1200f", 0.5), u"0.5" + zeros);
  EXPECT_EQ(Formatted(u"%.1200e", 1.5), u"1.5" + zeros + u"e+00");
  // For %g the precision counts significant digits: 1.5 already has two, which leaves 1198 zeros.
  // The # flag is what keeps them.
  EXPECT_EQ(Formatted(u"%#.1200g", 1.5), u"1.5" + zeros.substr(1));
  EXPECT_EQ(Formatted(u"%.1200g", 1.5), u"1.5") << "%g drops trailing zeros";
  EXPECT_EQ(Formatted(u"%.1200a", 1.0), u"0x1." + zeros + u"0p+0");
  // The width of 1210 is made up of the sign, eight digits before the point, the point and 1200
  // decimals. Seven of those eight digits are padding, and they go between the sign and the
  // number.
  EXPECT_EQ(Formatted(u"%01210.1200f", -0.5), u"-00000000.5" + zeros);
  // Measured without the digits ever being made.
  EXPECT_EQ(_scwprintf(u"%.*f", 2000000000, 0.5), 2000000002);
}

TEST(Format, DecimalPointIsAPointWhateverTheProcessLocale) {
  const extinfo::test::ScopedNumericLocale german(extinfo::test::kDecimalCommaLocale);
  if (!german.available()) GTEST_SKIP() << extinfo::test::MissingPrerequisite(std::string("the locale ") +
                                                                             extinfo::test::kDecimalCommaLocale);
  // Without this check the expectations below could pass under a locale that already uses a point,
  // and would show nothing.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",") << "the process now prints a decimal comma";
  EXPECT_EQ(Formatted(u"%.2f", 1.5), u"1.50");
  EXPECT_EQ(Formatted(u"%g|%e", 0.25, 1.5), u"0.25|1.500000e+00");
  EXPECT_EQ(Formatted(u"%.1f", 1e6), u"1000000.0") << "no grouping either";
}

TEST(Format, TextLongerThanAnIntFails) {
  // Each field alone fits in an int, but the sum of 4000000000 does not, so the total has to be
  // checked as well as each width.
  EXPECT_EQ(_scwprintf(u"%2000000000d%2000000000d", 1, 2), -1);
}

TEST(Format, RefusedFormatsFailAndLeaveAnEmptyBuffer) {
  // (4294967297 is 2^32 + 1: a 32-bit count that wraps would read it as 1.)
  for (const WCHAR* format :
       {u"%n", u"abc%q", u"trailing %", u"%Z", u"%99999999999d", u"%4294967297d", u"%.4294967297d", u"%2147483648d"}) {
    // A new buffer for each format. In "abc%q" and "trailing %" valid text comes before the bad
    // part, and that text must not remain in the buffer either.
    GuardedBuffer buffer(32);
    errno = 0;
    // One argument serves all the formats. It is a pointer to int because that is what %n would
    // store through in standard C.
    int ignored = 0;
    EXPECT_EQ(_snwprintf_s(buffer.data.data(), 32, _TRUNCATE, format, &ignored), -1) << testing::PrintToString(format);
    EXPECT_EQ(buffer.Text(), u"");
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_scwprintf(format, &ignored), -1);
    EXPECT_TRUE(buffer.TailIntact());
  }
}

TEST(Format, InvalidBuffersAndFormats) {
  // Starts with a visible character so that the emptying done by the first call can be seen.
  WCHAR buffer[8] = {u'x'};
  errno = 0;
  EXPECT_EQ(_snwprintf_s(buffer, 8, _TRUNCATE, nullptr), -1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_snwprintf_s(nullptr, 8, _TRUNCATE, u"x"), -1);
  // A null buffer is accepted when both the size and the count are 0, since nothing is to be
  // written.
  EXPECT_EQ(_snwprintf_s(nullptr, 0, 0, u"x"), 0);
  // Set again because the null format above emptied the buffer. With a size of 0 there is no room
  // even for a terminator, so this character has to survive.
  buffer[0] = u'x';
  EXPECT_EQ(_snwprintf_s(buffer, 0, _TRUNCATE, u"x"), -1);
  EXPECT_EQ(buffer[0], u'x') << "a size of 0 allows no write at all";
  EXPECT_EQ(_scwprintf(static_cast<const WCHAR*>(nullptr)), -1);
}

TEST(Format, SwprintfSFailsWhenTheTextDoesNotFit) {
  GuardedBuffer buffer(4);
  // Three digits and the terminator fill the buffer exactly.
  EXPECT_EQ(swprintf_s(buffer.data.data(), 4, u"%d", 123), 3);
  EXPECT_EQ(buffer.Text(), u"123");
  // Four digits need five places. Unlike _snwprintf_s with _TRUNCATE, this call keeps no partial
  // text and leaves an empty string.
  EXPECT_EQ(swprintf_s(buffer.data.data(), 4, u"%d", 1234), -1);
  EXPECT_EQ(buffer.Text(), u"");
  EXPECT_TRUE(buffer.TailIntact());
}

}  // namespace
