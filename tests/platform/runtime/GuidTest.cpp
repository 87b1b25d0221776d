// GUID text forms: the registry form written and read back, the forms refused, and new GUIDs.

#include <string>

#include <gtest/gtest.h>

#include "platform/Bstr.h"
#include "platform/Guid.h"

namespace {

// Checks the text form of GUIDs in both directions, and freshly created GUIDs. The sample's digits
// differ from field to field, so a swapped field or byte order would show in the text. It is
// written into a caller's buffer and into an allocated string, then parsed back in either letter
// case. Tests for refused and null text start with a filled output, so that its clearing can be
// seen.
constexpr GUID kSample = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(Guid, StringFromGuid2WritesTheBracedUpperCaseForm) {
  // Two braces, 32 hex digits and four hyphens make 38 characters, and the terminator makes 39.
  // The returned count includes the terminator.
  WCHAR text[39];
  EXPECT_EQ(StringFromGUID2(kSample, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(StringFromGUID2(IID_IClassFactory, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{00000001-0000-0000-C000-000000000046}");
}

TEST(Guid, StringFromGuid2WritesNothingIntoATooSmallBuffer) {
  // The buffer is filled with a marker so that even a partial write is noticed. A size of 38 would
  // hold the characters but not the terminator, and the result is then 0.
  WCHAR text[40];
  for (WCHAR& ch : text) ch = u'#';
  EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0);
  for (const WCHAR ch : text) EXPECT_EQ(ch, u'#');
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(Guid, TextRoundTripsInEitherCase) {
  for (const WCHAR* text : {u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", u"{12345678-9abc-def0-0123-456789abcdef}"}) {
    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(text, &parsed), S_OK);
    EXPECT_EQ(parsed, kSample);
    IID iid{};
    EXPECT_EQ(IIDFromString(text, &iid), S_OK);
    EXPECT_EQ(iid, kSample);
  }
  LPOLESTR allocated = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &allocated), S_OK);
  // The caller must release this string with CoTaskMemFree, so it is given to an owner before the
  // checks that use it.
  UniqueCoTaskMemString owned(allocated);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(owned.get(), &back), S_OK);
  EXPECT_EQ(back, kSample);
}

class RejectedGuidText : public testing::TestWithParam<const WCHAR*> {};

// The same bad text gives a different error from each parser. The class parser must also overwrite
// its output with the null GUID, so a stale value cannot pass for a result.
TEST_P(RejectedGuidText, IsAClassStringError) {
  CLSID parsed = kSample;
  EXPECT_EQ(CLSIDFromString(GetParam(), &parsed), CO_E_CLASSSTRING);
  EXPECT_EQ(parsed, GUID_NULL);
  IID iid = kSample;
  EXPECT_EQ(IIDFromString(GetParam(), &iid), E_INVALIDARG);
}

// The values break one part of the form at a time: braces, length, digits or the place of a
// hyphen. "0x345678" and " 2345678" fill eight places and would pass a strtoul-style number
// parser, so they show that each place must hold a hex digit.
INSTANTIATE_TEST_SUITE_P(Forms, RejectedGuidText,
                         testing::Values(u"", u"12345678-9ABC-DEF0-0123-456789ABCDEF",
                                         u"{12345678-9ABC-DEF0-0123-456789ABCDEF",
                                         u"{12345678-9ABC-DEF0-0123-456789ABCDEF}x",
                                         u"{12345678-9ABC-DEF0-0123-456789ABCDEG}",
                                         u"{123456789-ABC-DEF0-0123-456789ABCDEF}",
                                         u"{12345678-9ABC-DEF0-0123-456789ABCDE}",
                                         u"{0x345678-9ABC-DEF0-0123-456789ABCDEF}",
                                         u"{ 2345678-9ABC-DEF0-0123-456789ABCDEF}",
                                         u"(12345678-9ABC-DEF0-0123-456789ABCDEF)",
                                         u"ExtensionInfo.ExtensionManager"));

// A null pointer succeeds and gives the null GUID, unlike the empty string, which the list above
// expects to be refused.
TEST(Guid, NoTextGivesTheNullGuid) {
  CLSID parsed = kSample;
  EXPECT_EQ(CLSIDFromString(nullptr, &parsed), S_OK);
  EXPECT_EQ(parsed, GUID_NULL);
  IID iid = kSample;
  EXPECT_EQ(IIDFromString(nullptr, &iid), S_OK);
  EXPECT_EQ(iid, GUID_NULL);
}

TEST(Guid, NullOutPointersAreInvalidArguments) {
  EXPECT_EQ(CLSIDFromString(u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", nullptr), E_INVALIDARG);
  EXPECT_EQ(StringFromCLSID(kSample, nullptr), E_INVALIDARG);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(Guid, CreatedGuidsAreRandomVersionFour) {
  GUID first{}, second{};
  ASSERT_EQ(CoCreateGuid(&first), S_OK);
  ASSERT_EQ(CoCreateGuid(&second), S_OK);
  EXPECT_NE(first, second);
  for (const GUID& guid : {first, second}) {
    // The top four bits of Data3 hold the version, so the third group of the text starts with 4.
    EXPECT_EQ(guid.Data3 >> 12, 4) << "version 4";
    // The top two bits must be binary 10, which puts this byte between 0x80 and 0xBF.
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80) << "RFC 4122 variant";
  }
}

}  // namespace
