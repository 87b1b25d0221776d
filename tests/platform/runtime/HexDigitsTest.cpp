// The value of a hexadecimal digit, as every layer that reads hexadecimal text takes it.

#include <gtest/gtest.h>

#include "platform/HexDigits.h"

namespace {

struct DigitCase {
  char16_t ch;
  int value;
};

TEST(HexDigits, DigitsOfEitherCaseHaveTheirValueAndEverythingElseHasNone) {
  const DigitCase cases[] = {
      {u'0', 0},  {u'9', 9},   {u'a', 10}, {u'f', 15},  {u'A', 10},     {u'F', 15},     {u'/', -1},
      {u':', -1}, {u'@', -1},  {u'G', -1}, {u'`', -1},  {u'g', -1},     {u' ', -1},     {u'\0', -1},
      // Wide characters whose low byte is a digit are not digits.
      {u'\x0130', -1}, {u'\xFF10', -1}, {u'\xFF41', -1},
  };
  for (const DigitCase& c : cases) {
    EXPECT_EQ(HexDigitValue(c.ch), c.value) << static_cast<int>(c.ch);
    if (c.ch < 0x80) {
      EXPECT_EQ(HexDigitValue(static_cast<char>(c.ch)), c.value) << static_cast<int>(c.ch);
    }
  }
  // A negative narrow character (a byte above 0x7F) is no digit either.
  EXPECT_EQ(HexDigitValue(static_cast<char>(0xB0)), -1);
  static_assert(HexDigitValue('c') == 12, "usable in constant expressions");
}

}  // namespace
