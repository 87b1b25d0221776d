// Exhausted memory while reading, copying and printing: the Nth allocation fails, for N = 1, 2,
// 3 ... until a run needs no more; each time the operation must report its documented result
// and leave nothing behind (the sanitizer build checks for leaks at exit).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "XmlTestSupport.h"
#include "support/FailingNew.h"
#include "xml/WideXml.h"

namespace {

constexpr std::u16string_view kDocument =
    u"<?xml version='1.0' encoding='UTF-8'?><!--head--><Root a='one &amp; two' b=\"2\">"
    u"text with   blanks<Child x='1'>inner &#x41;</Child><!DOCTYPE u><Empty/></Root>";

TEST(WideXmlAllocation, ParseReportsExhaustedMemoryAsErrorThreeAndHoldsNoNodes) {
  WideXmlDocument reference;
  ASSERT_TRUE(reference.Parse(kDocument).Succeeded());
  const std::string expected = xmltest::Dump(reference);

  std::unique_ptr<WideXmlDocument> document;
  WideXmlParseResult result{};
  extinfo::test::FailEachAllocation(
      [&] { result = document->Parse(kDocument); },
      [&] {
        EXPECT_EQ(result.id, WideXmlErrorId::OutOfMemory);
        EXPECT_EQ(std::u16string(document->ErrorText()), u"Memory allocation failed.");
        EXPECT_FALSE(document->HasChildren());
      },
      [&] { document = std::make_unique<WideXmlDocument>(); });
  ASSERT_TRUE(result.Succeeded());
  EXPECT_EQ(xmltest::Dump(*document), expected);
}

TEST(WideXmlAllocation, CopyAndPrintThrowAndLeakNothing) {
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(kDocument).Succeeded());
  bool completed = false;
  extinfo::test::FailEachAllocation(
      [&] {
        completed = false;
        std::unique_ptr<WideXmlNode> copy = document.Clone();
        std::u16string compact;
        copy->PrintCompact(compact);
        std::u16string indented;
        copy->PrintIndented(indented, 0, true);
        WideXmlElement target(u"t");
        target.InsertEndChild(*document.RootElement());
        completed = true;
      },
      [&] { EXPECT_FALSE(completed) << "a failed allocation ends the operation with std::bad_alloc"; });
  EXPECT_TRUE(completed);
  EXPECT_EQ(xmltest::Dump(document).substr(0, 16), "D(1.0,UTF-8,) C\"") << "the source is untouched";
}

}  // namespace
