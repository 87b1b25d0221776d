// The element handle's typed accessors: attributes, child attributes, child texts, dates.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "xml/XmlDocument.h"
#include "xml/XmlNodes.h"

namespace {

// Copies the units up to the first zero into a std::u16string, so that EXPECT_EQ compares contents
// and not pointers.
std::u16string Text(const TStringEx& text) { return text.c_str(); }

// Each test gets its own document and root. The root handle points into the document's tree, so it
// is of use only while the document holds that tree; being declared after the document, it is also
// destroyed first.
class XmlElementFixture : public testing::Test {
 protected:
  // The ASSERT macros return from Load only, not from the test that called it: after a failed load
  // the test body still runs, with root unbound. The order is fixed, since a text can be parsed
  // only into a created document and the root exists only after parsing.
  void Load(const WCHAR* text) {
    ASSERT_TRUE(document.Create(false));
    ASSERT_TRUE(document.LoadFromString(text));
    ASSERT_TRUE(document.GetRootElement(root));
  }
  // Writes the whole document without indentation. Expectations must use the writer's own form:
  // double quotes even where the input had single ones, and a blank before the slash of an empty
  // element.
  std::u16string Compact() const {
    TStringEx out;
    document.ToString(out);
    return Text(out);
  }
  TXmlDocument document;
  TXmlElement root;
};

// --- attributes ----------------------------------------------------------------------------

TEST_F(XmlElementFixture, GetAttributeGivesTheValueOrEmptyAndFailsOffElements) {
  Load(u"<r a='x'>t</r>");
  TStringEx out(u"old");
  EXPECT_TRUE(root.GetAttribute(u"a", out));
  EXPECT_EQ(Text(out), u"x");
  // A missing attribute is still a success: the old text in the output is cleared. False is left
  // for handles that have no element at all, as the two calls at the end of this test show.
  EXPECT_TRUE(root.GetAttribute(u"missing", out));
  EXPECT_TRUE(out.IsEmpty());
  TXmlElement unbound;
  EXPECT_FALSE(unbound.GetAttribute(u"a", out));
  TXmlElement onText;
  // The false says that the handle would not own the node, so the refused text stays with the
  // document's tree. The handle remains unbound, and the next call fails for that reason.
  EXPECT_FALSE(onText.Bind(root.GetFirstChild()->GetNode(), false)) << "an element handle refuses a text";
  EXPECT_FALSE(onText.GetAttribute(u"a", out));
}

// One row states both the return value and what the output variable holds afterwards; for refused
// rows that is the preset 7.
struct BoolCase {
  const WCHAR* value;  // null: no attribute
  bool accepted;
  int result;
};

// Every row is tried twice, as an attribute and as the text of a child, because both getters must
// follow the same rule. Case is ignored, but blanks, digits and other words are refused.
TEST_F(XmlElementFixture, GetBoolAttributeAcceptsTrueAndFalseInAnyCaseOnly) {
  const BoolCase cases[] = {
      {u"true", true, 1}, {u"TRUE", true, 1}, {u"tRuE", true, 1}, {u"false", true, 0},
      {u"False", true, 0}, {u"1", false, 7}, {u"yes", false, 7}, {u"", false, 7},
      {u" true", false, 7}, {nullptr, false, 7},
  };
  Load(u"<r/>");
  for (const BoolCase& row : cases) {
    // The rows share one element, so the previous row's attribute has to go first; otherwise the
    // row with a null value would still find it.
    root.GetNode()->ToElement()->RemoveAttribute(u"b");
    if (row.value != nullptr) root.SetAttribute(u"b", row.value);
    // 7 is neither 0 nor 1, so an output written by mistake on refusal shows up.
    int out = 7;
    // The pointer difference is the row's index in the table, printed to tell which row failed.
    EXPECT_EQ(root.GetBoolAttribute(u"b", out), row.accepted) << (&row - cases);
    EXPECT_EQ(out, row.result) << (&row - cases);

    TXmlElement child;
    // AddElement leaves child bound to the element inside the tree, which is why the text added to
    // it next is seen by root.GetChildBool.
    child.AddElement(u"Flag", root);
    TXmlText text;
    if (row.value != nullptr) text.AddText(row.value, child);
    int childOut = 7;
    // A child without text reads as empty text, which is no boolean.
    EXPECT_EQ(root.GetChildBool(u"Flag", childOut), row.accepted) << (&row - cases);
    EXPECT_EQ(childOut, row.result);
    // Child lookup takes the first element of the name, so a Flag left over from this row would
    // answer for all later ones.
    root.RemoveChild(child);
  }
}

// The two getters share one accepted flag, while the expected numbers differ: the integer stops at
// the decimal point, the real reads on. Refused rows keep the preset 5.
struct NumberCase {
  const WCHAR* value;
  bool accepted;
  int integer;
  double real;
};

TEST_F(XmlElementFixture, IntAndDoubleAttributesConvertTheLeadingNumber) {
  // Leading blanks and trailing characters are tolerated, so "  8x" is 8. "+3.75e1" gives 3 as an
  // integer but 37.5 as a real. Text without a number, such as "abc", is accepted as 0; of these
  // values only the empty one is refused. 99999999999 does not fit an int and is held at
  // 2147483647.
  const NumberCase cases[] = {
      {u"42", true, 42, 42.0},        {u"-17", true, -17, -17.0},   {u"  8x", true, 8, 8.0},
      {u"+3.75e1", true, 3, 37.5},    {u"abc", true, 0, 0.0},       {u"", false, 5, 5.0},
      {u"99999999999", true, 2147483647, 99999999999.0},
  };
  Load(u"<r/>");
  for (const NumberCase& row : cases) {
    root.SetAttribute(u"n", row.value);
    int integer = 5;
    double real = 5.0;
    EXPECT_EQ(root.GetIntAttribute(u"n", integer), row.accepted) << (&row - cases);
    EXPECT_EQ(root.GetDoubleAttribute(u"n", real), row.accepted) << (&row - cases);
    EXPECT_EQ(integer, row.integer) << (&row - cases);
    EXPECT_DOUBLE_EQ(real, row.real) << (&row - cases);
  }
  int integer = 5;
  // For numbers an absent attribute is a failure, unlike in GetAttribute, and the output keeps its
  // value.
  EXPECT_FALSE(root.GetIntAttribute(u"absent", integer));
  EXPECT_EQ(integer, 5);
}

TEST_F(XmlElementFixture, AttributeSettersWriteTheirFormats) {
  Load(u"<r/>");
  EXPECT_TRUE(root.SetIntAttribute(u"i", -12));
  EXPECT_TRUE(root.SetBoolAttribute(u"t", true));
  EXPECT_TRUE(root.SetBoolAttribute(u"f", false));
  // The third argument is the number of decimals: 3.14159 with 2 is written as 3.14.
  EXPECT_TRUE(root.SetDoubleAttribute(u"d", 3.14159, 2));
  // 2.5 lies exactly between 2 and 3; with no decimals the tie goes to the even digit, so "2" is
  // expected and not "3".
  EXPECT_TRUE(root.SetDoubleAttribute(u"z", 2.5, 0));
  // Setting an existing name replaces its value in place: i stays the first attribute in the
  // output although it was written last.
  EXPECT_TRUE(root.SetAttribute(u"i", u"replaced"));
  EXPECT_EQ(Compact(), u"<r i=\"replaced\" t=\"true\" f=\"false\" d=\"3.14\" z=\"2\" />");
  TXmlElement unbound;
  EXPECT_FALSE(unbound.SetAttribute(u"a", u"b"));
}

TEST_F(XmlElementFixture, ChildAttributesUseTheFirstChildElementOfThatName) {
  Load(u"<r>Model<Model id='1' n='7'/><Model id='2'/></r>");
  TStringEx out;
  EXPECT_TRUE(root.GetChildAttribute(u"Model", u"id", out));
  EXPECT_EQ(Text(out), u"1") << "the text 'Model' is no element";
  int n = 0;
  EXPECT_TRUE(root.GetChildIntAttribute(u"Model", u"n", n));
  EXPECT_EQ(n, 7);
  // Only the first Model changes; the second keeps its id of 2. The next call adds an attribute
  // that the child did not have.
  EXPECT_TRUE(root.SetChildAttribute(u"Model", u"id", u"9"));
  EXPECT_TRUE(root.SetChildIntAttribute(u"Model", u"k", 3));
  EXPECT_FALSE(root.GetChildAttribute(u"Other", u"id", out));
  // The attribute setters do not create a missing child. They return false, and no Other element
  // appears in the output below.
  EXPECT_FALSE(root.SetChildAttribute(u"Other", u"id", u"1"));
  EXPECT_FALSE(root.SetChildIntAttribute(u"Other", u"id", 1));
  EXPECT_EQ(Compact(), u"<r>Model<Model id=\"9\" n=\"7\" k=\"3\" /><Model id=\"2\" /></r>");
}

// --- child texts ---------------------------------------------------------------------------

TEST_F(XmlElementFixture, GetChildTextDistinguishesMissingEmptyTextAndOther) {
  Load(u"<r><Name>Camera</Name><Empty/><Nested><x/></Nested><Name>second</Name></r>");
  TStringEx out(u"old");
  // Of the two Name children the first one answers.
  EXPECT_TRUE(root.GetChildText(u"Name", out));
  EXPECT_EQ(Text(out), u"Camera");
  // An empty child is a success with empty text, so callers can tell it from a missing child,
  // which returns false.
  EXPECT_TRUE(root.GetChildText(u"Empty", out));
  EXPECT_TRUE(out.IsEmpty());
  // The child exists, but its content is an element and not a text, which counts as failure just
  // like a missing child.
  EXPECT_FALSE(root.GetChildText(u"Nested", out));
  EXPECT_FALSE(root.GetChildText(u"Missing", out));
}

// The accepted flag covers the integer getters; the double getter is expected to succeed on every
// row.
struct ChildNumberCase {
  const WCHAR* text;  // null: an empty child
  bool accepted;
  int integer;
  ULONGLONG big;
  double real;
};

TEST_F(XmlElementFixture, ChildNumbersConvertNonEmptyTexts) {
  // "-5" read as unsigned wraps round to 2^64 - 5. The largest 64-bit value is kept by the
  // unsigned getter, held at 2147483647 by the int one and rounded to the nearest double by the
  // real one. "x9" has no leading number and reads as 0, yet is accepted.
  const ChildNumberCase cases[] = {
      {u"123", true, 123, 123, 123.0},
      {u"-5", true, -5, 0 - 5ull, -5.0},
      {u"18446744073709551615", true, 2147483647, 18446744073709551615ull, 18446744073709551615.0},
      {u"x9", true, 0, 0, 0.0},
      {u"2.5", true, 2, 2, 2.5},
  };
  Load(u"<r/>");
  for (const ChildNumberCase& row : cases) {
    // The true asks for the existing N to be reused: the first row creates it and later rows
    // replace its text, so the getters always see the current row.
    ASSERT_TRUE(root.SetChildText(u"N", row.text, true));
    // No row expects 1 from any of the three getters, so an output left unwritten fails the
    // comparison.
    int integer = 1;
    ULONGLONG big = 1;
    double real = 1;
    EXPECT_EQ(root.GetChildInt(u"N", integer), row.accepted) << (&row - cases);
    EXPECT_EQ(root.GetChildUInt64(u"N", big), row.accepted) << (&row - cases);
    EXPECT_TRUE(root.GetChildDouble(u"N", real)) << (&row - cases);
    EXPECT_EQ(integer, row.integer) << (&row - cases);
    EXPECT_EQ(big, row.big) << (&row - cases);
    EXPECT_DOUBLE_EQ(real, row.real) << (&row - cases);
  }
}

TEST_F(XmlElementFixture, ChildNumbersOfAnEmptyChild) {
  Load(u"<r><N/></r>");
  int integer = 1;
  ULONGLONG big = 1;
  ULONG small = 1;
  double real = 1;
  EXPECT_FALSE(root.GetChildInt(u"N", integer));
  EXPECT_FALSE(root.GetChildUInt64(u"N", big));
  EXPECT_FALSE(root.GetChildUInt(u"N", small));
  // The double getter alone takes empty text as a number. It still returns false for a missing
  // child, as the last line checks.
  EXPECT_TRUE(root.GetChildDouble(u"N", real)) << "empty text is 0.0";
  EXPECT_EQ(real, 0.0);
  EXPECT_FALSE(root.GetChildDouble(u"Missing", real));
}

// GetChildUInt differs from its neighbours: text without digits throws instead of giving 0, and
// too large a number throws instead of being clamped. Callers reading foreign documents must be
// ready for both exceptions.
TEST_F(XmlElementFixture, GetChildUIntParsesWithin32BitsAndThrowsTheStandardExceptions) {
  struct Row {
    const WCHAR* text;
    ULONG value;
  };
  // The same leading-number rule as for the other getters applies, and a minus sign is allowed:
  // "-1" wraps to 4294967295.
  const Row accepted[] = {{u"0", 0}, {u"4294967295", 4294967295u}, {u" 12abc", 12}, {u"+7", 7},
                          {u"-1", 4294967295u}};
  Load(u"<r/>");
  for (const Row& row : accepted) {
    root.SetChildText(u"U", row.text, true);
    ULONG out = 0;
    EXPECT_TRUE(root.GetChildUInt(u"U", out)) << (&row - accepted);
    EXPECT_EQ(out, row.value) << (&row - accepted);
  }
  // None of these has a digit where the number should begin; a sign alone is not enough.
  for (const WCHAR* text : {u"abc", u"-", u" x1"}) {
    root.SetChildText(u"U", text, true);
    ULONG out = 0;
    try {
      root.GetChildUInt(u"U", out);
      // Reached only when the call returns normally. The failure is not fatal, so the remaining
      // texts are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "invalid stoul argument");
    }
  }
  // 4294967296 is 2^32, one past the largest ULONG; the second text does not fit 64 bits either.
  // Both must end in the same exception.
  for (const WCHAR* text : {u"4294967296", u"99999999999999999999999"}) {
    root.SetChildText(u"U", text, true);
    ULONG out = 0;
    try {
      root.GetChildUInt(u"U", out);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "stoul argument out of range");
    }
  }
}

TEST_F(XmlElementFixture, SetChildTextReusesOrAppendsAndReplacesNonTextContent) {
  Load(u"<r><A>old</A><B><x/>tail</B><Name/></r>");
  EXPECT_TRUE(root.SetChildText(u"A", u"new", true));
  // B starts with an element, which is removed; the text that followed it stays, and the new text
  // comes after it: "tail" and "text" read as "tailtext".
  EXPECT_TRUE(root.SetChildText(u"B", u"text", true));
  EXPECT_TRUE(root.SetChildText(u"C", u"added", true));
  // With false the existing A is left alone and a second A is appended at the end, after the C
  // that the call before had to create.
  EXPECT_TRUE(root.SetChildText(u"A", u"another", false));
  EXPECT_EQ(Compact(), u"<r><A>new</A><B>tailtext</B><Name /><C>added</C><A>another</A></r>");
}

TEST_F(XmlElementFixture, ChildSettersWriteTheirFormats) {
  Load(u"<r/>");
  TDateTime when;
  when.year = 2024;
  when.month = 2;
  when.day = 29;
  when.hours = 7;
  when.minutes = 5;
  when.seconds = 9;
  EXPECT_TRUE(root.SetChildBool(u"B", true));
  EXPECT_TRUE(root.SetChildInt(u"I", -3));
  // Without a precision argument the child setter writes six decimals, so 1.5 becomes 1.500000.
  EXPECT_TRUE(root.SetChildDouble(u"D", 1.5));
  EXPECT_TRUE(root.SetChildDate(u"Date", when));
  EXPECT_TRUE(root.SetChildDateTime(u"DateTime", when));
  EXPECT_TRUE(root.SetChildTime(u"Time", when));
  EXPECT_TRUE(root.SetChildUInt64(u"U", 18446744073709551615ull));
  EXPECT_TRUE(root.SetChildInt(u"I", 4)) << "reuses the child";
  EXPECT_EQ(Compact(),
            u"<r><B>true</B><I>4</I><D>1.500000</D><Date>2024-02-29</Date>"
            u"<DateTime>2024-02-29 07:05:09</DateTime><Time>07:05:09</Time>"
            u"<U>18446744073709551615</U></r>");
}

TEST_F(XmlElementFixture, DateSettersRefuseValuesThatCannotBeFormatted) {
  Load(u"<r/>");
  // 2023 is no leap year, so its 29 February does not exist and both setters that write a date
  // refuse it.
  TDateTime invalidDay;
  invalidDay.year = 2023;
  invalidDay.month = 2;
  invalidDay.day = 29;
  // Only the hour is set; the date keeps its default of 1601-01-01, which is what the last setter
  // writes. Each setter checks just the parts it formats, so an hour of 24 stops SetChildTime but
  // not SetChildDate.
  TDateTime invalidTime;
  invalidTime.hours = 24;
  EXPECT_FALSE(root.SetChildDate(u"D", invalidDay));
  EXPECT_FALSE(root.SetChildDateTime(u"D", invalidDay));
  EXPECT_FALSE(root.SetChildTime(u"D", invalidTime));
  EXPECT_TRUE(root.SetChildDate(u"D", invalidTime)) << "the date part of it is valid";
  EXPECT_EQ(Compact(), u"<r><D>1601-01-01</D></r>");
}

struct DateCase {
  const WCHAR* text;
  bool accepted;
  TDateTime value;
};

// Nothing is checked here; the casts only make the narrowing to WORD explicit. The zero defaults
// suit the date-only table, where the expected time is midnight.
TDateTime At(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0,
             int milliseconds = 0) {
  TDateTime value;
  value.year = static_cast<WORD>(year);
  value.month = static_cast<WORD>(month);
  value.day = static_cast<WORD>(day);
  value.hours = static_cast<WORD>(hours);
  value.minutes = static_cast<WORD>(minutes);
  value.seconds = static_cast<WORD>(seconds);
  value.milliseconds = static_cast<WORD>(milliseconds);
  return value;
}

// The output's value before each call. Its time fields are all 1, so an accepted date row passes
// only if the getter also sets the time to zero, and a refused row only if no field was touched.
const TDateTime kUntouched = At(2000, 1, 1, 1, 1, 1, 1);

TEST_F(XmlElementFixture, GetChildDateReadsTenCharactersWithDashes) {
  // Length, separators and calendar are all checked. 2000 is a leap year and 1900 is not, as
  // centuries count only when divisible by 400. The accepted years run from 1601 to 9999, so the
  // last day of 1600 is refused.
  const DateCase cases[] = {
      {u"2024-02-29", true, At(2024, 2, 29)},   {u"1601-01-01", true, At(1601, 1, 1)},
      {u"2024-2-29", false, kUntouched},        {u"2024-02-291", false, kUntouched},
      {u"2024/02/29", false, kUntouched},       {u"2023-02-29", false, kUntouched},
      {u"2024-13-01", false, kUntouched},       {u"20x4-01-01", false, kUntouched},
      {u"2000-02-29", true, At(2000, 2, 29)},   {u"1900-02-29", false, kUntouched},
      {u"2024-04-31", false, kUntouched},       {u"1600-12-31", false, kUntouched},
      {u"9999-12-31", true, At(9999, 12, 31)},  {u"2024-01-00", false, kUntouched},
  };
  Load(u"<r/>");
  for (const DateCase& row : cases) {
    root.SetChildText(u"D", row.text, true);
    TDateTime out = kUntouched;
    EXPECT_EQ(root.GetChildDate(u"D", out), row.accepted) << (&row - cases);
    EXPECT_EQ(out, row.value) << (&row - cases);
  }
}

TEST_F(XmlElementFixture, GetChildTimeReadsEightCharactersWithColons) {
  // A time alone comes back with the date 1601-01-01: the getter replaces the date that was in the
  // output and does not keep it.
  const DateCase cases[] = {
      {u"23:59:58", true, At(1601, 1, 1, 23, 59, 58)}, {u"00:00:00", true, At(1601, 1, 1)},
      {u"3:59:58", false, kUntouched},                 {u"23-59-58", false, kUntouched},
      {u"24:00:00", false, kUntouched},                {u"23:60:00", false, kUntouched},
  };
  Load(u"<r/>");
  for (const DateCase& row : cases) {
    root.SetChildText(u"T", row.text, true);
    TDateTime out = kUntouched;
    EXPECT_EQ(root.GetChildTime(u"T", out), row.accepted) << (&row - cases);
    EXPECT_EQ(out, row.value) << (&row - cases);
  }
}

TEST_F(XmlElementFixture, GetChildDateTimeReadsTheFourLengths) {
  // Accepted lengths are 19, 20, 23 and 24 characters. At 20 the last one must be Z or a point, at
  // 24 it must be Z, so ".1234" is refused although its length fits. ".12" makes 22 and is refused
  // by length. Z changes nothing in the result: 07 stays 07, with no shift of time zone.
  const DateCase cases[] = {
      {u"2024-05-06 07:08:09", true, At(2024, 5, 6, 7, 8, 9)},
      {u"2024-05-06T07:08:09", true, At(2024, 5, 6, 7, 8, 9)},
      {u"2024-05-06T07:08:09Z", true, At(2024, 5, 6, 7, 8, 9)},
      {u"2024-05-06T07:08:09.", true, At(2024, 5, 6, 7, 8, 9)},
      {u"2024-05-06T07:08:09.123", true, At(2024, 5, 6, 7, 8, 9, 123)},
      {u"2024-05-06T07:08:09.123Z", true, At(2024, 5, 6, 7, 8, 9, 123)},
      {u"2024-05-06X07:08:09", false, kUntouched},
      {u"2024-05-06 07:08:09+", false, kUntouched},
      {u"2024-05-06 07:08:09.1234", false, kUntouched},
      {u"2024-05-06 07:08:09.12", false, kUntouched},
      {u"2024-05-06 07.08:09", false, kUntouched},
      {u"2024-05-06 07:08", false, kUntouched},
      {u"2024-05-06 25:08:09", false, kUntouched},
      {u"2024-05-06 07:08:09.1x3", false, kUntouched},
  };
  Load(u"<r/>");
  for (const DateCase& row : cases) {
    root.SetChildText(u"DT", row.text, true);
    TDateTime out = kUntouched;
    EXPECT_EQ(root.GetChildDateTime(u"DT", out), row.accepted) << (&row - cases);
    EXPECT_EQ(out, row.value) << (&row - cases);
  }
}

TEST_F(XmlElementFixture, DatesWrittenReadBack) {
  Load(u"<r/>");
  // The milliseconds are zero here, since the written form ends with the seconds.
  const TDateTime value = At(1999, 12, 31, 23, 59, 59);
  ASSERT_TRUE(root.SetChildDateTime(u"DT", value));
  TDateTime out;
  ASSERT_TRUE(root.GetChildDateTime(u"DT", out));
  EXPECT_EQ(out, value);
}

}  // namespace
