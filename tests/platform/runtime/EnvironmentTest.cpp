// Expansion of %NAME% references from the environment.

#include "platform/Environment.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/Errors.h"

namespace {

// Checks how percent references are replaced, both in the string form and in the Windows buffer
// form. SetUp sets the same variables before each test, covering plain, accented, non-UTF-8 and
// empty values and one name that is certainly unset. The table compares whole expanded strings,
// and the remaining tests deal with sizes and a null source.
class Environment : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("EXTINFO_ENV_FOLDER", "/opt/brevanta", 1);
    ::setenv("EXTINFO_ENV_ACCENT", "caf\xC3\xA9", 1);      // UTF-8 for "café"
    ::setenv("EXTINFO_ENV_RAW", "a\xFF" "b", 1);           // not UTF-8
    ::setenv("EXTINFO_ENV_\xC3\xA9", "accented name", 1);  // a name beyond ASCII
    ::setenv("EXTINFO_ENV_EMPTY", "", 1);
    ::unsetenv("EXTINFO_ENV_UNSET");
  }
};

struct ExpansionCase {
  const char* name;
  std::u16string text;
  std::u16string expanded;
};

// Takes WithParamInterface and not TestWithParam, because Environment already derives from
// testing::Test and a second such base would be ambiguous.
class Expansion : public Environment, public testing::WithParamInterface<ExpansionCase> {};

TEST_P(Expansion, ReplacesSetNamesAndKeepsTheRest) {
  EXPECT_EQ(ExpandEnvironmentText(GetParam().text), GetParam().expanded);
}

// A percent that fails to close a set name may open the next one: %EXTINFO_ENV_UNSET is kept, and
// the percent after it starts the folder reference. In the raw value the byte FF becomes the lone
// surrogate DCFF, so it stays distinct from real text.
INSTANTIATE_TEST_SUITE_P(
    Environment, Expansion,
    testing::Values(
        ExpansionCase{"PlainText", u"no references", u"no references"},
        ExpansionCase{"Empty", u"", u""},
        ExpansionCase{"OneName", u"%EXTINFO_ENV_FOLDER%/lib", u"/opt/brevanta/lib"},
        ExpansionCase{"AdjacentNames", u"%EXTINFO_ENV_FOLDER%%EXTINFO_ENV_FOLDER%", u"/opt/brevanta/opt/brevanta"},
        ExpansionCase{"UnsetNameStays", u"x%EXTINFO_ENV_UNSET%y", u"x%EXTINFO_ENV_UNSET%y"},
        ExpansionCase{"UnsetNameLendsItsClosingPercent", u"%EXTINFO_ENV_UNSET%EXTINFO_ENV_FOLDER%",
                      u"%EXTINFO_ENV_UNSET/opt/brevanta"},
        ExpansionCase{"EmptyValueReplaces", u"[%EXTINFO_ENV_EMPTY%]", u"[]"},
        ExpansionCase{"LoneAndDoubledPercent", u"100% and %% and 50%", u"100% and %% and 50%"},
        ExpansionCase{"Utf8Value", u"%EXTINFO_ENV_ACCENT%", u"caf\u00E9"},
        ExpansionCase{"BytesThatAreNotUtf8KeepTheirOwnForm", u"%EXTINFO_ENV_RAW%", u"a\xDCFF" u"b"},
        ExpansionCase{"NameBeyondAscii", u"%EXTINFO_ENV_\u00E9%", u"accented name"}),
    [](const testing::TestParamInfo<ExpansionCase>& info) { return info.param.name; });

TEST_F(Environment, TheBufferFormReportsTheSizeItNeedsWithTheTerminator) {
  const char16_t* source = u"%EXTINFO_ENV_FOLDER%/x";  // "/opt/brevanta/x": 15 characters
  EXPECT_EQ(ExpandEnvironmentStringsW(source, nullptr, 0), 16u);

  char16_t small[8];
  std::u16string(7, u'#').copy(small, 7);
  small[7] = u'#';
  EXPECT_EQ(ExpandEnvironmentStringsW(source, small, 15), 16u);
  EXPECT_EQ(std::u16string(small, 8), std::u16string(8, u'#')) << "nothing written when it does not fit";

  char16_t exact[16];
  // Success also returns 16, terminator included, so a caller tells the two outcomes apart by
  // comparing the result with the size it passed. ASSERT keeps an unfilled array from being read
  // as a string.
  ASSERT_EQ(ExpandEnvironmentStringsW(source, exact, 16), 16u);
  EXPECT_EQ(std::u16string(exact), u"/opt/brevanta/x");
}

TEST_F(Environment, ANullSourceIsAnInvalidParameter) {
  SetLastError(0);
  char16_t buffer[4];
  EXPECT_EQ(ExpandEnvironmentStringsW(nullptr, buffer, 4), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
