/*
 * Checks the GUID wrapper's text parsing, formatting, comparison and creation. One table of texts
 * drives two readers with different rules: Parse, which reports success, and construction or
 * assignment from text, whose outcome shows only in the resulting value. Rejected text gives the
 * null GUID in both. The remaining tests cover the cached output text, bytewise ordering and the
 * round trip of newly created values.
 */
#include "foundation/GuidEx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// {4996BBE6-07F5-4537-86CD-6A8473540BD6}
constexpr GUID kSample = {0x4996BBE6, 0x07F5, 0x4537, {0x86, 0xCD, 0x6A, 0x84, 0x73, 0x54, 0x0B, 0xD6}};

// One text with the outcome for both readers. The strict value is stored separately because Parse
// can accept a text that spells another GUID. For the other reader the test expects kSample
// whenever clsidAccepts is true, so a new row accepted there must spell kSample.
struct ParseCase {
  const char* name;
  const char16_t* text;
  bool strictAccepts;
  GUID strictValue;     // the value after Parse (GUID_NULL when rejected)
  bool clsidAccepts;    // construction from text
};

class GuidExParsers : public testing::TestWithParam<ParseCase> {};

TEST_P(GuidExParsers, StrictParserAndClassIdentifierParser) {
  const ParseCase& c = GetParam();
  // Starts from a non-null value, so finding GUID_NULL after a rejected text proves that Parse
  // cleared the old one.
  TGuidEx strict(kSample);
  EXPECT_EQ(strict.Parse(c.text), c.strictAccepts);
  EXPECT_TRUE(strict.GetGuid() == c.strictValue);
  EXPECT_EQ(TGuidEx::IsValidGuidText(c.text), c.strictAccepts);

  const TGuidEx constructed(c.text);
  EXPECT_TRUE(constructed.GetGuid() == (c.clsidAccepts ? kSample : GUID_NULL));
  // Assignment must follow the same rules as construction and also replace the earlier value when
  // the text is rejected.
  TGuidEx assigned(kSample);
  assigned = c.text;
  EXPECT_TRUE(assigned.GetGuid() == (c.clsidAccepts ? kSample : GUID_NULL));
}

// Only the strict parser takes the 36-character bare form. In "0x96BBE6" the prefix uses two of
// the field's eight characters, leaving 0x0096BBE6. The case names become part of the test names,
// so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, GuidExParsers,
    testing::Values(
        ParseCase{"Braced", u"{4996BBE6-07F5-4537-86CD-6A8473540BD6}", true, kSample, true},
        ParseCase{"BracedLowerCase", u"{4996bbe6-07f5-4537-86cd-6a8473540bd6}", true, kSample, true},
        ParseCase{"Bare", u"4996bbe6-07f5-4537-86cd-6a8473540bd6", true, kSample, false},
        ParseCase{"BareUpperCase", u"4996BBE6-07F5-4537-86CD-6A8473540BD6", true, kSample, false},
        ParseCase{"DashesShifted", u"{4996BBE60-7F5-4537-86CD-6A8473540BD6}", false, GUID_NULL, false},
        ParseCase{"ThirtySevenCharacters", u"{4996BBE6-07F5-4537-86CD-6A8473540BD6", false, GUID_NULL, false},
        ParseCase{"ThirtyNineCharacters", u"{4996BBE6-07F5-4537-86CD-6A8473540BD6}x", false, GUID_NULL, false},
        ParseCase{"NotHexadecimal", u"{4996BBE6-07F5-4537-86CD-6A847354ZBD6}", false, GUID_NULL, false},
        ParseCase{"Empty", u"", false, GUID_NULL, false},
        ParseCase{"Null", nullptr, false, GUID_NULL, false},
        // Fields are scanned as %x does: a 0x prefix and a sign count within the field width.
        ParseCase{"HexPrefixInAField",
                  u"{0x96BBE6-07F5-4537-86CD-6A8473540BD6}",
                  true,
                  {0x0096BBE6, 0x07F5, 0x4537, {0x86, 0xCD, 0x6A, 0x84, 0x73, 0x54, 0x0B, 0xD6}},
                  false},
        ParseCase{"SignInAField",
                  u"{+996BBE6-07F5-4537-86CD-6A8473540BD6}",
                  true,
                  {0x0996BBE6, 0x07F5, 0x4537, {0x86, 0xCD, 0x6A, 0x84, 0x73, 0x54, 0x0B, 0xD6}},
                  false}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(GuidExText, RegistryFormAndBareForm) {
  TGuidEx guid;
  ASSERT_TRUE(guid.Parse(u"4996bbe6-07f5-4537-86cd-6a8473540bd6"));
  // The input was lower case without braces; output is upper case whichever form was read.
  EXPECT_EQ(std::u16string(guid.ToString()), u"{4996BBE6-07F5-4537-86CD-6A8473540BD6}");
  EXPECT_EQ(std::u16string(guid.ToStringNoBraces()), u"4996BBE6-07F5-4537-86CD-6A8473540BD6");
  EXPECT_EQ(std::u16string(TGuidEx().ToString()), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidExText, TheCachedTextStaysUntilTheNextRequest) {
  TGuidEx guid(kSample);
  const WCHAR* text = guid.ToString();
  // Changing the value does not touch text already handed out. The old pointer is read before the
  // next ToString call and not after it.
  guid = GUID_NULL;
  EXPECT_EQ(std::u16string(text), u"{4996BBE6-07F5-4537-86CD-6A8473540BD6}");
  EXPECT_EQ(std::u16string(guid.ToString()), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidExCompare, EqualityAndByteOrder) {
  const TGuidEx a(kSample);
  TGuidEx b;
  b = a;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_TRUE(a == kSample);
  EXPECT_FALSE(a.IsNull());
  EXPECT_TRUE(TGuidEx().IsNull());

  // Data1 is stored little-endian: 0x00000100 begins with byte 00, 0x00000001 with byte 01.
  const TGuidEx low(GUID{0x00000100, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}});
  // As integers 0x100 is greater than 1, so a numeric comparison of Data1 would give the reverse.
  // Bytewise, 00 01 00 00 comes before 01 00 00 00.
  const TGuidEx high(GUID{0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}});
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(high < low);
  // Bytes compare unsigned.
  const TGuidEx small(GUID{0, 0, 0, {0x7F, 0, 0, 0, 0, 0, 0, 0}});
  // Read as a signed byte, 0x80 would be -128 and sort before 0x7F.
  const TGuidEx large(GUID{0, 0, 0, {0x80, 0, 0, 0, 0, 0, 0, 0}});
  EXPECT_TRUE(small < large);
  // A value must not be less than itself, as sorting and ordered containers require.
  EXPECT_FALSE(a < a);
}

TEST(GuidExCreate, MakesDistinctNonNullGuids) {
  TGuidEx first;
  TGuidEx second;
  ASSERT_TRUE(first.Create());
  ASSERT_TRUE(second.Create());
  EXPECT_FALSE(first.IsNull());
  EXPECT_FALSE(first == second);
  // What Create makes reads back through both parsers.
  TGuidEx reread(first.ToString());
  // Rejected text would have left the null GUID, which first is known not to be, so equality also
  // proves acceptance.
  EXPECT_TRUE(reread == first);
  TGuidEx strict;
  EXPECT_TRUE(strict.Parse(first.ToStringNoBraces()));
  EXPECT_TRUE(strict == first);
}

}  // namespace
