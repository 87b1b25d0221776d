// The tagged document base: its table, the lazy conversion between values and text, the extra
// elements, copying, streaming and reading files.

#include "config/XmlConfig.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"
#include "foundation/Exception.h"
#include "foundation/StreamerByteBuffer.h"

using config_test::Text;

namespace {

// Row ids of the test table. They need not be consecutive: 7 has no row, and the tests use 99 as
// an id that no row carries.
enum : int { Number = 1, Count = 2, Name = 3, Flag = 4, Id = 5, Ratio = 6, Optional = 8 };

// Each row gives an id, the kind of value, the element name and the default; row order is the
// order of the written elements. The extra true on the last row makes it omissible: it is left out
// while it merely holds its default. The 2 beside 1.5 is the number of decimals, so that default
// prints as 1.50.
const TXmlConfigTag kTags[] = {
    {Number, XmlConfigInt, u"Number", TXmlConfigData(INT{7})},
    {Count, XmlConfigUInt, u"Count", TXmlConfigData(3u)},
    {Name, XmlConfigString, u"Name", TXmlConfigData(u"none")},
    {Flag, XmlConfigBool, u"Flag", TXmlConfigData(true)},
    {Id, XmlConfigGuid, u"Id", TXmlConfigData(GUID_NULL)},
    {Ratio, XmlConfigDouble, u"Ratio", TXmlConfigData(1.5, 2)},
    {Optional, XmlConfigString, u"Optional", TXmlConfigData(u"opt"), true},
};

class TestDocument : public TXmlConfig {
 public:
  TestDocument() : TXmlConfig(kTags, static_cast<int>(std::size(kTags)), u"TestDoc") {}
  // Delegates first so that the table is in place before the text arrives. SetXml only stores the
  // text; it is parsed when the first accessor needs a value.
  explicit TestDocument(const TStringEx& xml) : TestDocument() { SetXml(xml); }
  // Opens the base's lookup to the tests, so that they can compare the kind of a held value as
  // well as its text. The result is a pointer that has to be checked for null.
  const TXmlConfigData* Value(int id) { return FindValue(id); }
};

// Has to stay above kDefaults and I0, which are built from it: strings at namespace scope in one
// file are initialized in the order of their definitions.
const std::u16string kZeroGuid = u"{00000000-0000-0000-0000-000000000000}";
// What an object writes when each row holds its default. Optional is absent because its row is
// omissible, so a changed default in kTags has to be changed here as well.
const std::u16string kDefaults = u"<TestDoc><Number>7</Number><Count>3</Count><Name>none</Name><Flag>1</Flag><Id>" +
                                 kZeroGuid + u"</Id><Ratio>1.50</Ratio></TestDoc>";

// The document a fresh object shows after reading `input` through one getter.
std::u16string RebuiltFrom(const std::u16string& input) {
  // The GetInt call is what makes the object parse the input. Without it GetXml would hand the
  // input back as it came, and no reading rule would be tested. The number itself does not matter.
  TestDocument document(input.c_str());
  INT ignored = 0;
  document.GetInt(Number, ignored);
  return Text(document.GetXml());
}

// Creating an object loads no values and writes no text. The first accessor brings in the
// defaults, and the next GetXml writes them out.
TEST(XmlConfig, NewObjectHasEmptyTextUntilTheFirstAccessor) {
  TestDocument document;
  EXPECT_EQ(Text(document.GetXml()), u"");
  INT number = 0;
  ASSERT_TRUE(document.GetInt(Number, number));
  EXPECT_EQ(number, 7);
  // Every row in table order; the row that is left out while it holds its default is absent.
  EXPECT_EQ(Text(document.GetXml()), kDefaults);
  // Both flags are clear once GetXml has run: neither the values nor the text holds a change that
  // the other side lacks.
  EXPECT_FALSE(document.IsValuesModified());
  EXPECT_FALSE(document.IsXmlModified());
}

// Text that no accessor has asked about is not parsed, so even input that is not XML comes back
// character for character.
TEST(XmlConfig, TextHandedInComesBackUnchangedWithoutAnAccessorInBetween) {
  const char16_t* texts[] = {
      u"<?xml version=\"1.0\"?>\n<Other>\n  <Number> 5 </Number><!-- c -->\n</Other>\n",
      u"not xml at all <",
      u"",
  };
  for (const char16_t* text : texts) {
    TestDocument document;
    document.SetXml(text);
    EXPECT_EQ(Text(document.GetXml()), text);
    // The second call checks that GetXml itself does not count as an accessor: it must not start a
    // parse that would rewrite the text.
    EXPECT_EQ(Text(document.GetXml()), text);
  }
}

// One input and the full text expected after a rebuild; the description names the case in failure
// messages.
struct RebuildCase {
  const char* what;
  std::u16string input;
  std::u16string expected;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. It prints the description in place of the raw contents of the case.
void PrintTo(const RebuildCase& c, std::ostream* out) { *out << c.what; }

class XmlConfigRebuild : public testing::TestWithParam<RebuildCase> {};

TEST_P(XmlConfigRebuild, ReadsElementsByTheirRules) {
  EXPECT_EQ(RebuiltFrom(GetParam().input), GetParam().expected) << GetParam().what;
}

// Builds an expected document from complete elements, tags included, in table order. Ratio is
// fixed at its default, and the tail follows it because the omissible row and then the extras are
// written last.
std::u16string Doc(const std::u16string& number, const std::u16string& count, const std::u16string& name,
                   const std::u16string& flag, const std::u16string& id, const std::u16string& tail = u"") {
  return u"<TestDoc>" + number + count + name + flag + id + u"<Ratio>1.50</Ratio>" + tail + u"</TestDoc>";
}

// The default elements, ready to pass to Doc, so that a case spells out only what differs from the
// defaults.
const std::u16string N7 = u"<Number>7</Number>";
const std::u16string C3 = u"<Count>3</Count>";
const std::u16string Nn = u"<Name>none</Name>";
const std::u16string F1 = u"<Flag>1</Flag>";
const std::u16string I0 = u"<Id>" + kZeroGuid + u"</Id>";

// Unconvertible and empty content are different things: Count "abc" becomes 0, not its default 3,
// while an empty Number keeps its 7. Only the exact lower-case word counts as true here, so "True"
// gives 0. The first child node decides a value, even when it is an element: <b/>tail yields the
// name "b". Of two Number elements the first fills the row, and the second is kept as an extra and
// written after the table, so the output holds both.
INSTANTIATE_TEST_SUITE_P(
    Elements, XmlConfigRebuild,
    testing::Values(
        RebuildCase{"missing elements take their defaults", u"<TestDoc/>", kDefaults},
        RebuildCase{"values are read", u"<TestDoc><Number>-4</Number><Count>12</Count><Name>cam</Name></TestDoc>",
                    Doc(u"<Number>-4</Number>", u"<Count>12</Count>", u"<Name>cam</Name>", F1, I0)},
        RebuildCase{"true with a capital T is false", u"<TestDoc><Flag>True</Flag></TestDoc>",
                    Doc(N7, C3, Nn, u"<Flag>0</Flag>", I0)},
        RebuildCase{"true is true", u"<TestDoc><Flag>true</Flag></TestDoc>", kDefaults},
        RebuildCase{"an empty int or bool element keeps the value",
                    u"<TestDoc><Number></Number><Flag>  </Flag></TestDoc>", kDefaults},
        RebuildCase{"an empty string element is the empty string", u"<TestDoc><Name/></TestDoc>",
                    Doc(N7, C3, u"<Name></Name>", F1, I0)},
        RebuildCase{"a root of another name is read all the same", u"<Other><Number>5</Number></Other>",
                    Doc(u"<Number>5</Number>", C3, Nn, F1, I0)},
        RebuildCase{"unconvertible content gives the fallback",
                    u"<TestDoc><Number>x</Number><Count>abc</Count><Id>nope</Id></TestDoc>",
                    Doc(u"<Number>0</Number>", u"<Count>0</Count>", Nn, F1, I0)},
        RebuildCase{"a GUID is written braced and upper case",
                    u"<TestDoc><Id>{4996bbe6-07f5-4537-86cd-6a8473540bd6}</Id></TestDoc>",
                    Doc(N7, C3, Nn, F1, u"<Id>{4996BBE6-07F5-4537-86CD-6A8473540BD6}</Id>")},
        RebuildCase{"whitespace inside a value is condensed", u"<TestDoc><Name>  a \r\n  b </Name></TestDoc>",
                    Doc(N7, C3, u"<Name>a b</Name>", F1, I0)},
        RebuildCase{"the first child of a value element is its value", u"<TestDoc><Name><b/>tail</Name></TestDoc>",
                    Doc(N7, C3, u"<Name>b</Name>", F1, I0)},
        RebuildCase{"characters are decoded and encoded again", u"<TestDoc><Name>a&amp;b&#x41;&lt;</Name></TestDoc>",
                    Doc(N7, C3, u"<Name>a&amp;bA&lt;</Name>", F1, I0)},
        RebuildCase{"an apostrophe alone is encoded", u"<TestDoc><Name>O'Brien</Name></TestDoc>",
                    Doc(N7, C3, u"<Name>O&apos;Brien</Name>", F1, I0)},
        RebuildCase{"an omissible row given in the text is written", u"<TestDoc><Optional>opt</Optional></TestDoc>",
                    Doc(N7, C3, Nn, F1, I0, u"<Optional>opt</Optional>")},
        RebuildCase{"extras follow the table, sorted by name",
                    u"<TestDoc><Zeta>z</Zeta><Name>n</Name><Alpha><Inner a=\"1\"/></Alpha><B>b</B></TestDoc>",
                    Doc(N7, C3, u"<Name>n</Name>", F1, I0, u"<Alpha><Inner a=\"1\" /></Alpha><B>b</B><Zeta>z</Zeta>")},
        RebuildCase{"upper-case names sort before lower-case ones", u"<TestDoc><b>1</b><C>2</C><a>3</a></TestDoc>",
                    Doc(N7, C3, Nn, F1, I0, u"<C>2</C><a>3</a><b>1</b>")},
        RebuildCase{"an extra holding markup characters keeps them", u"<TestDoc><X>a &amp; &lt;b&gt;</X></TestDoc>",
                    Doc(N7, C3, Nn, F1, I0, u"<X>a &amp; &lt;b&gt;</X>")},
        RebuildCase{"an extra with several nodes keeps them all",
                    u"<TestDoc><X>t<b/><c>d</c></X><!-- note --><Y>2</Y></TestDoc>",
                    Doc(N7, C3, Nn, F1, I0, u"<X>t<b /><c>d</c></X><Y>2</Y>")},
        RebuildCase{"an empty extra prints with an end tag", u"<TestDoc><E/></TestDoc>",
                    Doc(N7, C3, Nn, F1, I0, u"<E></E>")},
        RebuildCase{"a repeated extra keeps the last", u"<TestDoc><X>1</X><X>2</X></TestDoc>",
                    Doc(N7, C3, Nn, F1, I0, u"<X>2</X>")},
        RebuildCase{"a repeated table element leaves the second as an extra",
                    u"<TestDoc><Number>1</Number><Number>2</Number></TestDoc>",
                    Doc(u"<Number>1</Number>", C3, Nn, F1, I0, u"<Number>2</Number>")}));

// Writing an extra must escape it exactly once. If "&amp;" were escaped again on each pass, the
// second rebuild would differ from the first.
TEST(XmlConfig, ExtrasSurviveARebuildOfTheirOwnOutput) {
  const std::u16string once = RebuiltFrom(u"<TestDoc><X>a &amp; b<i>1</i></X></TestDoc>");
  EXPECT_EQ(RebuiltFrom(once), once);
}

// Reading a new text adds its extras to those already held and does not replace them.
TEST(XmlConfig, ExtrasStayUntilTheDefaultsAreLoadedAgain) {
  TestDocument document(u"<TestDoc><X>1</X></TestDoc>");
  // This setter makes the object read the first text, so X is already held when the next SetXml
  // replaces that text. The second SetInt does the same for Y.
  document.SetInt(Number, 2);
  document.SetXml(u"<TestDoc><Y>2</Y></TestDoc>");
  document.SetInt(Number, 3);
  EXPECT_EQ(Text(document.GetXml()), Doc(u"<Number>3</Number>", C3, Nn, F1, I0, u"<X>1</X><Y>2</Y>"));
  // Loading the defaults drops the extras as well as the values, so neither X nor Y is left in the
  // text.
  document.InitDefaults();
  EXPECT_EQ(Text(document.GetXml()), kDefaults);
}

// A value read from the text alone is the value a fresh object holds after reading the same
// text: for a given, an empty and a missing element, another root, a text that does not parse.
TEST(XmlConfig, AValueReadFromTheTextAloneIsTheOneTheObjectReads) {
  // The third text repeats Name, so both ways of reading have to settle on the first one, "a". The
  // fourth lacks its end tag and the last is empty; both must give the defaults.
  const char16_t* texts[] = {
      u"<TestDoc><Number>5</Number><Name>n</Name><Flag>0</Flag></TestDoc>",
      u"<Other><Name/><Number></Number></Other>",
      u"<TestDoc><Count>4</Count><Name>a</Name><Name>b</Name></TestDoc>",
      u"<TestDoc><Number>5</Number>",
      u"",
  };
  for (const char16_t* text : texts) {
    for (const int id : {Number, Count, Name, Flag, Id}) {
      // A new object for each id, so that no earlier read has already turned the text into values.
      TestDocument document(text);
      TXmlConfigData read;
      // Runs before Value, while the object has not yet taken the text into its values; otherwise
      // the comparison would not test reading from the text alone.
      ASSERT_TRUE(document.ReadTextValue(id, read));
      TStringEx readText;
      ASSERT_TRUE(read.ToString(readText));
      const TXmlConfigData* synced = document.Value(id);
      ASSERT_NE(synced, nullptr);
      TStringEx syncedText;
      ASSERT_TRUE(synced->ToString(syncedText));
      EXPECT_EQ(read.GetType(), synced->GetType());
      // The message identifies the text by its length, which differs for each of the five: 65, 39,
      // 63, 27 and 0 units.
      EXPECT_EQ(Text(readText), Text(syncedText)) << "id " << id << " in " << Text(TStringEx(text)).size() << " units";
    }
  }
  TestDocument document(u"<TestDoc/>");
  // An unknown id must return false and leave the output argument as it was, so it starts with a
  // recognizable value.
  TXmlConfigData untouched(u"kept");
  EXPECT_FALSE(document.ReadTextValue(99, untouched));
  EXPECT_EQ(Text(untouched.GetString()), u"kept");
}

// Number 5 stands complete before the missing end tag, yet the result is 7: a text that fails to
// parse contributes nothing, not even the elements ahead of the error. With no earlier values to
// keep, the object takes its defaults, and they replace the broken text.
TEST(XmlConfig, NewObjectGivenBrokenTextFallsBackToDefaults) {
  TestDocument document(u"<TestDoc><Number>5</Number>");
  INT number = 0;
  ASSERT_TRUE(document.GetInt(Number, number));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(Text(document.GetXml()), kDefaults);
}

// The difference from a new object is that values have already been loaded: a failed parse then
// leaves them alone instead of loading defaults.
TEST(XmlConfig, ObjectInUseGivenBrokenTextKeepsItsValuesAndTheText) {
  TestDocument document(u"<TestDoc><Number>5</Number></TestDoc>");
  INT number = 0;
  ASSERT_TRUE(document.GetInt(Number, number));
  const std::u16string broken = u"<TestDoc><Number>9</Number";
  document.SetXml(broken.c_str());
  ASSERT_TRUE(document.GetInt(Number, number));
  EXPECT_EQ(number, 5);
  // The text still counts as modified after the failed read, since its content never reached the
  // values. GetXml therefore keeps returning the broken text, however often a getter runs.
  EXPECT_TRUE(document.IsXmlModified());
  EXPECT_EQ(Text(document.GetXml()), broken);
  ASSERT_TRUE(document.GetInt(Number, number));
  EXPECT_EQ(Text(document.GetXml()), broken);

  // A setter makes the values the newer side. The broken text is then given up and rebuilt from
  // the held Number 5 and the new Count 4.
  document.SetUInt(Count, 4);
  EXPECT_EQ(Text(document.GetXml()), Doc(u"<Number>5</Number>", u"<Count>4</Count>", Nn, F1, I0));
}

TEST(XmlConfig, EmptyElementsKeepTheValuesAnObjectInUseHolds) {
  // Values that differ from the defaults, so that keeping a value and taking the default differ.
  TestDocument document;
  document.SetInt(Number, 5);
  document.SetBool(Flag, false);
  document.SetDouble(Ratio, 0.25);
  document.SetString(Name, u"cam");
  // Writes the four set values into the text first, so that the next SetXml meets an object whose
  // values and text agree.
  ASSERT_FALSE(Text(document.GetXml()).empty());

  // Empty Number, Flag and Ratio elements keep 5, false and 0.25, but an empty Name is a real
  // value and replaces "cam" with the empty string. Count 4 proves that this text was read at all.
  document.SetXml(u"<TestDoc><Number/><Flag>  </Flag><Ratio></Ratio><Name/><Count>4</Count></TestDoc>");
  INT number = 0;
  ASSERT_TRUE(document.GetInt(Number, number));
  EXPECT_EQ(number, 5);
  bool flag = true;
  ASSERT_TRUE(document.GetBool(Flag, flag));
  EXPECT_FALSE(flag);
  double ratio = 0;
  ASSERT_TRUE(document.GetDouble(Ratio, ratio));
  EXPECT_DOUBLE_EQ(ratio, 0.25);
  // Starts as "x" so that a getter that returned true without writing its result would be noticed.
  TStringEx name = u"x";
  ASSERT_TRUE(document.GetString(Name, name));
  EXPECT_EQ(Text(name), u"");
  UINT count = 0;
  ASSERT_TRUE(document.GetUInt(Count, count));
  EXPECT_EQ(count, 4u);
}

// Empty text is not treated as broken text: an object in use goes back to its defaults and does
// not keep the 6 it held.
TEST(XmlConfig, EmptyTextOnAnObjectInUseResetsTheDefaults) {
  TestDocument document(u"<TestDoc><Number>5</Number></TestDoc>");
  document.SetInt(Number, 6);
  document.SetXml(u"");
  INT number = 0;
  ASSERT_TRUE(document.GetInt(Number, number));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(Text(document.GetXml()), kDefaults);
}

// A getter checks the kind of the value held now, not the kind named in the table. On a mismatch
// or an unknown id it returns false and leaves its output argument alone.
TEST(XmlConfig, GettersAnswerOnlyForTheirOwnKind) {
  TestDocument document;
  document.SetInt(Count, 9);  // the unsigned row now holds an int
  UINT count = 1;
  EXPECT_FALSE(document.GetUInt(Count, count));
  EXPECT_EQ(count, 1u);
  INT asInt = 0;
  EXPECT_TRUE(document.GetInt(Count, asInt));
  EXPECT_EQ(asInt, 9);

  TStringEx text = u"unchanged";
  EXPECT_FALSE(document.GetString(Number, text));
  EXPECT_FALSE(document.GetString(99, text));
  EXPECT_EQ(Text(text), u"unchanged");
  bool flag = false;
  EXPECT_TRUE(document.GetBool(Flag, flag));
  EXPECT_TRUE(flag);
  double ratio = 0;
  EXPECT_TRUE(document.GetDouble(Ratio, ratio));
  EXPECT_DOUBLE_EQ(ratio, 1.5);
  // Starts as a non-zero GUID, because the expected result is GUID_NULL and an unwritten argument
  // must not pass for it.
  GUID guid = {1, 2, 3, {4}};
  EXPECT_TRUE(document.GetGuid(Id, guid));
  EXPECT_TRUE(guid == GUID_NULL);
}

TEST(XmlConfig, SettersReplaceValuesAndIgnoreUnknownIds) {
  TestDocument document;
  const GUID guid = {0x4996BBE6, 0x07F5, 0x4537, {0x86, 0xCD, 0x6A, 0x84, 0x73, 0x54, 0x0B, 0xD6}};
  document.SetString(Name, u"x<y");
  document.SetBool(Flag, false);
  document.SetGuid(Id, guid);
  document.SetDouble(Ratio, 2.25);
  document.SetString(Optional, u"opt");  // a set value is written even when it equals the default
  // The id has no row, so the call has no effect; the exact comparison below would show any
  // element it added.
  document.SetInt(99, 1);
  EXPECT_TRUE(document.IsValuesModified());
  EXPECT_EQ(Text(document.GetXml()),
            u"<TestDoc><Number>7</Number><Count>3</Count><Name>x&lt;y</Name><Flag>0</Flag>"
            u"<Id>{4996BBE6-07F5-4537-86CD-6A8473540BD6}</Id><Ratio>2.25</Ratio><Optional>opt</Optional></TestDoc>");
  // The third argument replaces the number of decimals along with the value, so 2.5 is written as
  // 2.500 and not as 2.50.
  document.SetDouble(Ratio, 2.5, 3);
  TGuidEx read;
  ASSERT_TRUE(document.GetGuid(Id, read));
  EXPECT_TRUE(read == guid);
  EXPECT_NE(Text(document.GetXml()).find(u"<Ratio>2.500</Ratio>"), std::u16string::npos);
}

// GetXml returns a reference to the cached text. The same buffer address on the second call shows
// that the text was not written anew.
TEST(XmlConfig, TextIsNotRebuiltWithoutAChange) {
  TestDocument document;
  document.SetInt(Number, 1);
  const TStringEx& first = document.GetXml();
  const WCHAR* buffer = first.GetBuffer();
  EXPECT_FALSE(document.IsValuesModified());
  EXPECT_EQ(document.GetXml().GetBuffer(), buffer);
}

// A copy takes over values and cached text but not the held extras. Its text therefore still shows
// Extra until a change forces a rebuild.
TEST(XmlConfig, CopyKeepsTheCachedTextButNotTheExtras) {
  TestDocument source(u"<TestDoc><Number>5</Number><Extra>e</Extra></TestDoc>");
  INT number = 0;
  source.GetInt(Number, number);
  const std::u16string built = Text(source.GetXml());
  ASSERT_NE(built.find(u"<Extra>e</Extra>"), std::u16string::npos);

  TestDocument copy(source);
  EXPECT_EQ(Text(copy.GetXml()), built);
  // Answers from the copied values without parsing the copied text; parsing it would bring Extra
  // back in and change the rebuild below.
  ASSERT_TRUE(copy.GetInt(Number, number));
  EXPECT_EQ(number, 5);
  copy.SetUInt(Count, 8);
  EXPECT_EQ(Text(copy.GetXml()), Doc(u"<Number>5</Number>", u"<Count>8</Count>", Nn, F1, I0));
  // The source is untouched by what happens to the copy.
  EXPECT_EQ(Text(source.GetXml()), built);
}

TEST(XmlConfig, MoveTakesValuesAndExtrasAndLeavesANewObject) {
  TestDocument source(u"<TestDoc><Number>5</Number><Extra>e</Extra></TestDoc>");
  INT number = 0;
  // Makes the source parse its text before the move, so that the move has a loaded value and a
  // held extra to carry over.
  source.GetInt(Number, number);
  TestDocument moved(std::move(source));
  moved.SetUInt(Count, 8);
  EXPECT_EQ(Text(moved.GetXml()), Doc(u"<Number>5</Number>", u"<Count>8</Count>", Nn, F1, I0, u"<Extra>e</Extra>"));

  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is part of the contract.
  EXPECT_EQ(Text(source.GetXml()), u"");
  // The moved-from object still knows its table: like a new one it shows empty text, then loads
  // its defaults at the first accessor.
  ASSERT_TRUE(source.GetInt(Number, number));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(Text(source.GetXml()), kDefaults);
}

// Assignment hands over the source's text and leaves it to be parsed later, so the target's old
// values go only when an accessor reads it. Name "gone" then gives way to "none", which the
// source's text spells out.
TEST(XmlConfig, AssignmentGoesThroughTheText) {
  TestDocument source;
  source.SetInt(Number, 11);
  TestDocument target;
  target.SetString(Name, u"gone");
  target = source;
  EXPECT_TRUE(target.IsXmlModified());
  EXPECT_FALSE(target.IsValuesModified());
  EXPECT_EQ(Text(target.GetXml()), Text(source.GetXml()));
  INT number = 0;
  ASSERT_TRUE(target.GetInt(Number, number));
  EXPECT_EQ(number, 11);
  TStringEx name;
  ASSERT_TRUE(target.GetString(Name, name));
  EXPECT_EQ(Text(name), u"none");

  // Assigning an object to itself changes nothing, not even the state of its text.
  TestDocument& same = target;
  // The getters above have already read the assigned text, so the flag is clear here. Passing the
  // object through its own text would set it again.
  target = same;
  EXPECT_FALSE(target.IsXmlModified());
  ASSERT_TRUE(target.GetInt(Number, number));
  EXPECT_EQ(number, 11);
}

// Lookup by id stops at the first row, and writing looks values up by id as well. Both elements
// therefore show 1, and the second row's default of 2 is never seen.
TEST(XmlConfig, RepeatedIdKeepsTheFirstRowsValue) {
  const TXmlConfigTag tags[] = {
      {1, XmlConfigInt, u"A", TXmlConfigData(INT{1})},
      {1, XmlConfigInt, u"B", TXmlConfigData(INT{2})},
  };
  struct DuplicateDocument : TXmlConfig {
    // The row count is given by hand and has to match the array above.
    explicit DuplicateDocument(const TXmlConfigTag* rows) : TXmlConfig(rows, 2, u"Dup") {}
  } document(tags);
  INT value = 0;
  ASSERT_TRUE(document.GetInt(1, value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Text(document.GetXml()), u"<Dup><A>1</A><B>1</B></Dup>");
}

// The source text is never parsed, so it is written out as given. Eight characters of two bytes
// make the 16 data bytes, and with the 13 bytes ahead of them the total is 29.
TEST(XmlConfig, SerializeWritesOneStringRecordAndReadsItBack) {
  TestDocument source(u"<a>b</a>");  // 8 characters
  TStreamerByteBuffer buffer(16);
  TStreamer writer(nullptr, &buffer);
  ASSERT_TRUE(source.Serialize(writer, true));
  //   offset | size | content
  //   0      | 4    | total length 29      4 | 4  | user value 0
  //   8      | 1    | code 15              9 | 4  | data length 16
  //   13     | 16   | the characters
  ASSERT_EQ(buffer.GetLength(), 29);
  const BYTE* bytes = buffer.GetData();
  EXPECT_EQ(bytes[8], 15);
  EXPECT_EQ(bytes[9], 16);
  EXPECT_EQ(bytes[13], '<');
  // The high byte of '<' follows its low byte, so characters are stored as little-endian UTF-16.
  EXPECT_EQ(bytes[14], 0);

  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  TestDocument target;
  ASSERT_TRUE(target.Serialize(reader, false));
  // The text read from the stream is stored like one given to SetXml: it waits to be parsed, and
  // GetXml returns it unchanged.
  EXPECT_TRUE(target.IsXmlModified());
  EXPECT_EQ(Text(target.GetXml()), u"<a>b</a>");
}

// The stream holds an integer record where the document expects a string record. The mismatch is
// reported by an exception and not by a false return value.
TEST(XmlConfig, SerializeOfAWrongRecordThrowsTheStreamerException) {
  TStreamerByteBuffer buffer(16);
  TStreamer writer(nullptr, &buffer);
  INT number = 3;
  TStreamParam param(&number);
  writer.Write(param);
  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  TestDocument target;
  try {
    target.Serialize(reader, false);
    ADD_FAILURE() << "no exception";
  } catch (TException* error) {
    // The exception is thrown as a pointer, so whoever catches it owns it and has to delete it.
    delete error;
  }
}

// Keeps the raw text and the parsed value apart, because a file can load successfully and still
// hold text that does not parse.
struct FileCase {
  const char* what;
  std::string bytes;
  bool loaded;
  std::u16string name;    // the Name value after loading
  std::u16string stored;  // the text as it is kept, before any accessor reads it
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.what; }

class LoadXmlConfigFileCases : public testing::TestWithParam<FileCase> {};

// Loading succeeds whenever the file can be read; whether its content is XML shows only later,
// when a getter falls back to the default "none".
TEST_P(LoadXmlConfigFileCases, ReadsTheWholeFileAsAnsiText) {
  const FileCase& c = GetParam();
  const TStringEx path = config_test::PathIn(config_test::ScratchFolder("load"), u"file.xml");
  config_test::WriteBytes(path, c.bytes);
  TestDocument document;
  ASSERT_EQ(LoadXmlConfigFile(path, document), c.loaded) << c.what;
  // The whole file up to its first zero byte, decoded and otherwise untouched: no line-end
  // translation, no byte-order mark taken off.
  EXPECT_EQ(Text(document.GetCachedXml()), c.stored) << c.what;
  // Read only after the cached text has been compared, because an accessor may parse that text and
  // replace it with a rebuilt one.
  TStringEx name;
  ASSERT_TRUE(document.GetString(Name, name));
  EXPECT_EQ(Text(name), c.name) << c.what;
}

// Contents with a zero byte are given with an explicit length, since a plain literal would end at
// that zero. Each byte becomes one character: 0x80 turns into U+20AC, and the UTF-8 pair C3 A9
// into two characters. The UTF-16 case stops after three characters, because the second byte of
// its '<' is already zero.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadXmlConfigFileCases,
    testing::Values(
        FileCase{"plain document", "<TestDoc><Name>cam</Name></TestDoc>", true, u"cam",
                 u"<TestDoc><Name>cam</Name></TestDoc>"},
        FileCase{"bytes are Windows-1252", "<TestDoc><Name>caf\xE9 \x80</Name></TestDoc>", true, u"caf\u00E9 \u20AC",
                 u"<TestDoc><Name>caf\u00E9 \u20AC</Name></TestDoc>"},
        FileCase{"UTF-8 is not decoded", "<TestDoc><Name>\xC3\xA9</Name></TestDoc>", true, u"\u00C3\u00A9",
                 u"<TestDoc><Name>\u00C3\u00A9</Name></TestDoc>"},
        FileCase{"the text ends at the first zero byte",
                 std::string("<TestDoc><Name>a</Name></TestDoc>\0<broken", 42), true, u"a",
                 u"<TestDoc><Name>a</Name></TestDoc>"},
        FileCase{"a zero byte inside the root cuts it", std::string("<TestDoc><Name>a\0</Name></TestDoc>", 33),
                 true, u"none", u"<TestDoc><Name>a"},
        FileCase{"UTF-16 is not detected", std::string("\xFF\xFE<\0T\0/\0>\0", 10), true, u"none",
                 u"\u00FF\u00FE<"},
        FileCase{"an empty file gives the defaults", "", true, u"none", u""},
        FileCase{"binary content gives the defaults", std::string("\x01\x02\x00\xFF\x7F", 5), true, u"none",
                 u"\u0001\u0002"},
        FileCase{"line ends and the declaration are kept as they stand",
                 "<?xml version=\"1.0\"?>\r\n<TestDoc>\r\n\t<Name>crlf</Name>\r\n</TestDoc>\r\n", true, u"crlf",
                 u"<?xml version=\"1.0\"?>\r\n<TestDoc>\r\n\t<Name>crlf</Name>\r\n</TestDoc>\r\n"}));

// A missing file, a folder and an empty path each return false and leave the document as it was,
// which the empty text at the end confirms.
TEST(LoadXmlConfigFile, FailsForWhatCannotBeRead) {
  TestDocument document;
  const TStringEx folder = config_test::ScratchFolder("unreadable");
  EXPECT_FALSE(LoadXmlConfigFile(config_test::PathIn(folder, u"missing.xml"), document));
  EXPECT_FALSE(LoadXmlConfigFile(folder, document));
  EXPECT_FALSE(LoadXmlConfigFile(TStringEx(), document));
  EXPECT_EQ(Text(document.GetXml()), u"");
}

#ifndef _WIN32
// Makes its sparse file with POSIX truncate(); the Windows build has no such call, so the
// case is the Linux build's.
TEST(LoadXmlConfigFile, RefusesAFileTooLargeToReadInOnePiece) {
  const TStringEx path = config_test::PathIn(config_test::ScratchFolder("huge"), u"huge.cam");
  // Puts a valid document at the start of the file, so that a loader that read only the beginning
  // would be noticed: it would return true and store this text.
  config_test::WriteBytes(path, "<TestDoc><Name>big</Name></TestDoc>");
  // A sparse file of 5 GiB: no disk space is used and nothing of it is read.
  ASSERT_EQ(::truncate(config_test::Narrow(path).c_str(), 5LL << 30), 0);
  TestDocument document;
  EXPECT_FALSE(LoadXmlConfigFile(path, document));
  // The refusal leaves the document untouched: no part of the file has become its text.
  EXPECT_EQ(Text(document.GetXml()), u"");
}
#endif  // _WIN32

}  // namespace
