// The reversible file-name conversion between UTF-16 and POSIX bytes.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/FileNames.h"

namespace {

// Checks that a file name converted from POSIX bytes to UTF-16 and back loses nothing. Two tests
// pin the mapping itself: valid UTF-8 becomes its characters, and a byte that fits no valid
// sequence becomes one lone low surrogate, 0xDC00 plus the byte. Lists of awkward values and
// seeded random loops then run the round trip from bytes and from text. The random text leaves out
// the units 0xDC80 to 0xDCFF, because those stand for kept bytes.
TEST(FileNames, ValidUtf8ReadsAsItsCharacters) {
  EXPECT_EQ(FileNameFromNative("caf\xC3\xA9 \xF0\x9D\x84\x9E.xml"), u"caf\u00E9 \U0001D11E.xml");
  EXPECT_EQ(FileNameToNative(u"caf\u00E9 \U0001D11E.xml"), "caf\xC3\xA9 \xF0\x9D\x84\x9E.xml");
}

TEST(FileNames, InvalidBytesAreKeptAsLoneLowSurrogates) {
  // The byte 0xFF becomes 0xDC00 + 0xFF = 0xDCFF, and 0x80 becomes 0xDC80. The literals are split
  // before the letter b because a hex escape swallows every hex digit that follows it.
  EXPECT_EQ(FileNameFromNative("a\xFF" "b\x80"), u"a\xDCFF" u"b\xDC80");
  EXPECT_EQ(FileNameToNative(u"a\xDCFF" u"b\xDC80"), "a\xFF" "b\x80");
}

class BytesRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(BytesRoundTrip, GivesBackTheSameBytes) {
  const std::u16string name = FileNameFromNative(GetParam());
  EXPECT_EQ(FileNameToNative(name), GetParam());
  EXPECT_EQ(FileNameFromNative(FileNameToNative(name)), name);
}

// Each value is malformed except the plain one. The sequence ED B2 80 spells U+DC80: decoded as a
// character it would look like the kept byte 0x80 and be written back as one byte instead of
// three.
INSTANTIATE_TEST_SUITE_P(Tricky, BytesRoundTrip,
                         testing::Values(std::string("plain.txt"), std::string("\xC3"), std::string("\xC3\x28"),
                                         std::string("\xC0\xAF"),               // overlong '/'
                                         std::string("\xF4\x90\x80\x80"),       // above U+10FFFF
                                         std::string("\xED\xA0\x80"),           // encoded high surrogate
                                         std::string("\xED\xB0\x80"),           // encoded low surrogate
                                         std::string("\xED\xB2\x80"),           // encoded kept-byte unit
                                         std::string("\xED\xA0\x80\xED\xB0\x80"),  // encoded pair
                                         std::string("\xED\xA0\x80\xFF"),       // high before a kept byte
                                         std::string("\xED\xA0\x80\xED\xA0\x80\xED\xB0\x80"),
                                         std::string("\xED\xAF\xBF" "a"), std::string("\xFF\xFE\xFD")));

TEST(FileNames, ArbitraryBytesRoundTrip) {
  std::mt19937 random(20261221);
  // Bytes drawn mostly from the range where UTF-8 lead and continuation bytes meet.
  std::uniform_int_distribution<int> pick(0, 9);
  // Zero is left out because a POSIX file name cannot contain it.
  std::uniform_int_distribution<int> any(1, 255);
  std::uniform_int_distribution<int> high(0x80, 0xFF);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int length = round % 12;
    for (int i = 0; i < length; ++i) {
      const int choice = pick(random);
      // Two draws in ten give 0xED, the lead byte of encoded surrogates, four give a byte from
      // 0x80 up, and four give any nonzero byte.
      bytes.push_back(static_cast<char>(choice < 2 ? 0xED : choice < 6 ? high(random) : any(random)));
    }
    ASSERT_EQ(FileNameToNative(FileNameFromNative(bytes)), bytes) << testing::PrintToString(bytes);
  }
}

class TextRoundTrip : public testing::TestWithParam<std::u16string> {};

TEST_P(TextRoundTrip, GivesBackTheSameText) {
  EXPECT_EQ(FileNameFromNative(FileNameToNative(GetParam())), GetParam());
}

// The last value holds the units just outside the kept-byte range, 0xDC7F below it and 0xDD00
// above it. A low surrogate before a high one forms no pair, so both stay lone.
INSTANTIATE_TEST_SUITE_P(LoneSurrogates, TextRoundTrip,
                         testing::Values(std::u16string(u"\xD800"), std::u16string(u"a\xD800" u"b"),
                                         std::u16string(u"\xDC00"), std::u16string(u"\xD800\xD800"),
                                         std::u16string(u"\xDFFF\xD800"), std::u16string(u"\xDBFF" u"\u00E9"),
                                         std::u16string(u"x\xDC7F\xDD00")));

TEST(FileNames, ArbitraryTextWithoutKeptByteUnitsRoundTrips) {
  std::mt19937 random(1221);
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<int> surrogate(0xD800, 0xDFFF);
  std::uniform_int_distribution<int> any(1, 0xFFFF);
  for (int round = 0; round < 20000; ++round) {
    std::u16string text;
    for (int i = 0; i < round % 10; ++i) {
      int unit = pick(random) < 2 ? surrogate(random) : any(random);
      // Kept-byte units turn into raw bytes, which may join up: 0xDCC3 0xDCA9 would be written as
      // C3 A9 and read back as the single character U+00E9.
      if (unit >= 0xDC80 && unit <= 0xDCFF) unit = u'k';
      text.push_back(static_cast<char16_t>(unit));
    }
    ASSERT_EQ(FileNameFromNative(FileNameToNative(text)), text);
  }
}

}  // namespace
