// Typed values of the tagged documents: reading them from text, writing them as text, copying.

#include "config/XmlConfigData.h"

#include <ostream>

#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"

using config_test::Text;

namespace {

// The text is what SetFromString reads as the given type, and the written form is what ToString
// must return from the value held afterwards.
struct ReadCase {
  int type;
  const char16_t* text;
  const char16_t* written;  // ToString after SetFromString
};

// The test framework calls this to describe a case in its output, with the type number next to the
// text, since the same text occurs under several types.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << "type " << c.type << " text \"" << config_test::Narrow(TStringEx(c.text)) << "\"";
}

class XmlConfigDataRead : public testing::TestWithParam<ReadCase> {};

TEST_P(XmlConfigDataRead, ConvertsTextAndWritesTheCanonicalForm) {
  const ReadCase& c = GetParam();
  TXmlConfigData value;
  // The default mark is set first, so the check further down proves that a successful read clears
  // it.
  value.SetDefault(true);
  ASSERT_TRUE(value.SetFromString(c.text, c.type));
  EXPECT_EQ(value.GetType(), c.type);
  EXPECT_FALSE(value.IsDefault());
  TStringEx out;
  ASSERT_TRUE(value.ToString(out));
  EXPECT_EQ(Text(out), c.written);
}

// "-1" read as unsigned is 2^32 - 1 = 4294967295, whereas an int that is too large stops at 2^31 -
// 1 = 2147483647. "2.5" comes out as "2" because the value has precision 0. Unreadable text is no
// failure here: SetFromString returns true and the value is zero, false or the zero GUID.
INSTANTIATE_TEST_SUITE_P(
    Conversions, XmlConfigDataRead,
    testing::Values(
        // int: blanks and sign, stops at the first other character, saturates, empty is 0
        ReadCase{XmlConfigInt, u"42", u"42"}, ReadCase{XmlConfigInt, u"  -17abc", u"-17"},
        ReadCase{XmlConfigInt, u"+8", u"8"}, ReadCase{XmlConfigInt, u"", u"0"},
        ReadCase{XmlConfigInt, u"x12", u"0"}, ReadCase{XmlConfigInt, u"99999999999", u"2147483647"},
        ReadCase{XmlConfigInt, u"-99999999999", u"-2147483648"},
        // unsigned: a leading minus negates modulo 2^32
        ReadCase{XmlConfigUInt, u"90000", u"90000"}, ReadCase{XmlConfigUInt, u"-1", u"4294967295"},
        ReadCase{XmlConfigUInt, u"", u"0"}, ReadCase{XmlConfigUInt, u"4294967295", u"4294967295"},
        // string: the text itself
        ReadCase{XmlConfigString, u"a b&c", u"a b&c"}, ReadCase{XmlConfigString, u"", u""},
        // bool: only "1" and "true"
        ReadCase{XmlConfigBool, u"1", u"1"}, ReadCase{XmlConfigBool, u"true", u"1"},
        ReadCase{XmlConfigBool, u"TRUE", u"0"}, ReadCase{XmlConfigBool, u"True", u"0"},
        ReadCase{XmlConfigBool, u"yes", u"0"}, ReadCase{XmlConfigBool, u"", u"0"},
        ReadCase{XmlConfigBool, u"2", u"0"},
        // GUID: braced form only, upper case out
        ReadCase{XmlConfigGuid, u"{4996bbe6-07f5-4537-86cd-6a8473540bd6}", u"{4996BBE6-07F5-4537-86CD-6A8473540BD6}"},
        ReadCase{XmlConfigGuid, u"4996bbe6-07f5-4537-86cd-6a8473540bd6", u"{00000000-0000-0000-0000-000000000000}"},
        ReadCase{XmlConfigGuid, u"not a guid", u"{00000000-0000-0000-0000-000000000000}"},
        ReadCase{XmlConfigGuid, u"", u"{00000000-0000-0000-0000-000000000000}"},
        // double: written with the precision the value has (0 here)
        ReadCase{XmlConfigDouble, u"2.5", u"2"}, ReadCase{XmlConfigDouble, u"", u"0"}));

TEST(XmlConfigData, UnknownTypesAreRefusedAndChangeNothing) {
  // The enumerator is converted to int because the three items of the braced list must have one
  // type for it to be deduced. Each of these types must leave type, value and default mark as they
  // were.
  for (int type : {int{XmlConfigNone}, 7, -1}) {
    TXmlConfigData value(INT{5});
    value.SetDefault(true);
    EXPECT_FALSE(value.SetFromString(u"9", type)) << type;
    EXPECT_EQ(value.GetType(), XmlConfigInt);
    EXPECT_EQ(value.GetInt(), 5);
    EXPECT_TRUE(value.IsDefault());
  }
  // A value without a type has no text form, so ToString returns false and does not touch the
  // output string.
  TXmlConfigData empty;
  TStringEx out = u"kept";
  EXPECT_FALSE(empty.ToString(out));
  EXPECT_EQ(Text(out), u"kept");
}

TEST(XmlConfigData, DoubleIsWrittenWithItsPrecision) {
  // The second argument is the number of decimals written, so 2.5 with 3 gives "2.500".
  TXmlConfigData value(2.5, 3);
  TStringEx out;
  ASSERT_TRUE(value.ToString(out));
  EXPECT_EQ(Text(out), u"2.500");
  // Reading text keeps the precision.
  ASSERT_TRUE(value.SetFromString(u"0.125", XmlConfigDouble));
  ASSERT_TRUE(value.ToString(out));
  EXPECT_EQ(Text(out), u"0.125");
}

TEST(XmlConfigData, AssignCopiesStringsAndGuidsDeeply) {
  const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  TXmlConfigData source(guid);
  source.SetDefault(true);
  // The target starts as a string, so Assign has to change its type along with the value.
  TXmlConfigData copy(u"old");
  copy.Assign(source);
  // Turning the source into a string after the copy must not reach the GUID held by the copy.
  source.SetString(u"changed");
  EXPECT_EQ(copy.GetType(), XmlConfigGuid);
  EXPECT_TRUE(copy.GetGuid() == guid);
  EXPECT_TRUE(copy.IsDefault());

  TXmlConfigData text(u"abc");
  TXmlConfigData other;
  // The assignment operator must be as deep as Assign: the later change to "xyz" stays with the
  // source.
  other = text;
  text.SetString(u"xyz");
  EXPECT_EQ(Text(other.GetString()), u"abc");
}

TEST(XmlConfigData, AssigningAnEmptyValueMovesOnlyPrecisionAndDefaultMark) {
  TXmlConfigData empty;
  empty.SetPrecision(4);
  empty.SetDefault(true);
  TXmlConfigData target(u"kept");
  // Assigning a value without a type does not clear the target. The string "kept" and its type
  // stay, and only precision 4 and the default mark are taken over.
  target.Assign(empty);
  EXPECT_EQ(target.GetType(), XmlConfigString);
  EXPECT_EQ(Text(target.GetString()), u"kept");
  EXPECT_EQ(target.GetPrecision(), 4);
  EXPECT_TRUE(target.IsDefault());
}

TEST(XmlConfigData, ConstructionFromTextAndType) {
  TXmlConfigData number(TStringEx(u"12"), XmlConfigUInt);
  EXPECT_EQ(number.GetType(), XmlConfigUInt);
  EXPECT_EQ(number.GetUInt(), 12u);
  // The constructor does not throw for a type it does not know. The object stays without a type,
  // so a caller has to look at GetType to notice.
  TXmlConfigData refused(TStringEx(u"12"), 9);
  EXPECT_EQ(refused.GetType(), XmlConfigNone);
}

}  // namespace
