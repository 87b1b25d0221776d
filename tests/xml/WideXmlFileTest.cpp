// Loading and saving files: the two byte forms, the failures, and the round trip.

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "XmlTestSupport.h"
#include "platform/FileNames.h"
#include "support/TestProcess.h"
#include "xml/WideXml.h"

namespace {

// Checks loading and saving of whole documents through real files, each test in a temporary folder
// made by the fixture. The helpers lay down exact bytes and read them back, so that the tests can
// tell how bytes become characters on the way in and which bytes come out. A load has three
// outcomes that callers must keep apart: true, false with an error id, and false without any
// error. Round trips compare the dumps of two documents, not their text.
class WideXmlFile : public testing::Test {
 protected:
  // Google Test builds a new fixture object for each test, so this initialiser runs once per test.
  std::string folder = extinfo::test::MakeTempSubfolder("xmlfile");

  // The stream is a temporary: it is flushed and closed at the end of its statement, before the
  // caller gets the path and reads the file. Binary mode keeps "\r\n" as given on Windows too.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Puts the mark FF FE first, then the low byte of each unit before the high one: U+4E2D becomes
  // 2D 4E.
  static std::string Utf16Le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
  }
  // A file that cannot be opened reads as an empty string, which no expected text that starts with
  // the mark can equal.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(WideXmlFile, Utf16LittleEndianWithItsMarkIsReadAsWideText) {
  // Longer than one read block, with characters beyond Latin-1.
  std::u16string text = u"<r v=\"\u4E2D\u20AC\">";
  // Each item is 8 units, so the 700 of them take 5600 units or 11200 bytes.
  for (int i = 0; i < 700; ++i) text.append(u"<i>\u00E9</i>");
  text.append(u"</r>");
  WideXmlDocument document;
  ASSERT_TRUE(document.LoadFile(Write("wide.xml", Utf16Le(text)).c_str()));
  const WideXmlElement* root = document.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(*root->Attribute(u"v"), u"\u4E2D\u20AC");
  int items = 0;
  for (const WideXmlNode* child = root->FirstChild(); child != nullptr; child = child->NextSibling()) {
    ++items;
    EXPECT_EQ(child->FirstChild()->Value(), u"\u00E9");
  }
  EXPECT_EQ(items, 700);
}

TEST_F(WideXmlFile, EightBitTextMapsEachByteToOneCharacterAndCrLfToLf) {
  WideXmlDocument document;
  // Only the pair "\r\n" shrinks to "\n"; the lone "\r" between b and c stays. C3 A9 would be one
  // character in UTF-8 but must arrive as two.
  ASSERT_TRUE(document.LoadFile(Write("narrow.xml", "<r v=\"a\r\nb\rc\">\xE9\xC3\xA9</r>\r\n").c_str()));
  const WideXmlElement* root = document.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(*root->Attribute(u"v"), u"a\nb\rc");
  EXPECT_EQ(root->FirstChild()->Value(), u"\u00E9\u00C3\u00A9") << "no UTF-8 decoding";
}

TEST_F(WideXmlFile, AUtf8ByteOrderMarkGivesADocumentWithoutNodesAndWithoutError) {
  WideXmlDocument document;
  // Success does not promise a root element here, so a caller has to test RootElement() as well.
  EXPECT_TRUE(document.LoadFile(Write("bom.xml", "\xEF\xBB\xBF<r/>").c_str()));
  EXPECT_FALSE(document.Error());
  EXPECT_EQ(document.RootElement(), nullptr);
}

TEST_F(WideXmlFile, AnEmptyFileFailsWithoutError) {
  WideXmlDocument document;
  // The return value alone tells of this failure; code that looks only at Error() would miss it.
  EXPECT_FALSE(document.LoadFile(Write("empty.xml", "").c_str()));
  EXPECT_FALSE(document.Error());
}

TEST_F(WideXmlFile, AMissingFileAndAFolderFailToOpen) {
  for (const std::string& path : {folder + "/missing.xml", folder}) {
    WideXmlDocument document;
    // Gives the document a node beforehand, so that the check of HasChildren() below can show that
    // the failed load removed it.
    ASSERT_TRUE(document.Parse(u"<old/>").Succeeded());
    EXPECT_FALSE(document.LoadFile(path.c_str())) << path;
    EXPECT_EQ(document.ErrorId(), WideXmlErrorId::OpeningFile) << path;
    EXPECT_EQ(std::u16string(document.ErrorText()), u"Failed to open file");
    EXPECT_FALSE(document.HasChildren()) << "the document is cleared first";
  }
}

#if !defined(_WIN32)
// (Linux only: FIFOs and /dev/zero.)
// A FIFO without a writer would block the open, and it or a device would be read without end:
// only regular files are documents.
TEST_F(WideXmlFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string path = folder + "/pipe.xml";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  WideXmlDocument document;
  EXPECT_FALSE(document.LoadFile(path.c_str()));
  EXPECT_EQ(document.ErrorId(), WideXmlErrorId::OpeningFile);
  EXPECT_FALSE(document.LoadFile("/dev/zero"));
  EXPECT_EQ(document.ErrorId(), WideXmlErrorId::OpeningFile);
}
#endif

TEST_F(WideXmlFile, AParseErrorInTheFileIsReported) {
  WideXmlDocument document;
  // Rows count from one: the newline after `<r>` puts the unclosed `<x>` and the end tag that does
  // not match it on row 2.
  EXPECT_FALSE(document.LoadFile(Write("bad.xml", "<r>\n<x></r>").c_str()));
  EXPECT_EQ(document.ErrorId(), WideXmlErrorId::ReadingEndTag);
  EXPECT_EQ(document.LastResult().row, 2);
}

TEST_F(WideXmlFile, SaveWritesTheMarkAndTheEncodedIndentedFormInUtf16) {
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(u"<?xml version=\"1.0\"?><r a=\"&lt;\"><b>\u00E9 \u4E2D</b><c/></r>").Succeeded());
  const std::string path = folder + "/saved.xml";
  ASSERT_TRUE(document.SaveFile(path.c_str()));
  // U+00E9 is written as a reference while U+4E2D goes out as it is, and the empty element gets a
  // blank before its slash.
  EXPECT_EQ(ReadBytes(path),
            Utf16Le(u"<?xml version=\"1.0\" ?>\n<r a=\"&lt;\">\n    <b>&#xE9; \u4E2D</b>\n    <c />\n</r>\n"));

  WideXmlDocument reread;
  ASSERT_TRUE(reread.LoadFile(path.c_str()));
  // Equal dumps also show that the line breaks and indentation added by saving do not come back as
  // text nodes.
  EXPECT_EQ(xmltest::Dump(reread), xmltest::Dump(document));
}

// A name outside every ANSI code page (Latin-1 and CJK together) is opened by its UTF-16 form;
// the document's value is that name.
TEST_F(WideXmlFile, AFileIsSavedAndLoadedByItsUtf16Name) {
  const std::u16string path = FileNameFromNative(folder) + u"/Vid\u00E9o-\u76E3\u8996.xml";
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(u"<r a=\"1\"><b>x</b></r>").Succeeded());
  ASSERT_TRUE(document.SaveFile(path.c_str()));
  WideXmlDocument reread;
  ASSERT_TRUE(reread.LoadFile(path.c_str()));
  EXPECT_EQ(reread.Value(), path);
  EXPECT_EQ(xmltest::Dump(reread), xmltest::Dump(document));
  // The same file by the bytes of its name (UTF-8).
  WideXmlDocument byBytes;
  EXPECT_TRUE(byBytes.LoadFile(FileNameToNative(path).c_str()));
  EXPECT_EQ(xmltest::Dump(byBytes), xmltest::Dump(document));
}

TEST_F(WideXmlFile, SaveFailsWhenTheFileCannotBeCreated) {
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(u"<r/>").Succeeded());
  EXPECT_FALSE(document.SaveFile((folder + "/no/such/folder/x.xml").c_str()));
  EXPECT_FALSE(document.SaveFile(folder.c_str()));
  EXPECT_FALSE(document.SaveFile(nullptr));
}

}  // namespace
