// The document handle: creation, loading from text and files, saving, error state, ownership.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TestProcess.h"
#include "xml/XmlDocument.h"
#include "xml/XmlError.h"

namespace {

// Checks the document handle from outside, by comparing what its printed form, error getters and
// file system show after each operation. Apart from the unbound case, a test binds its handle with
// Create before it loads, builds or saves. Elements are then reached by AddElement, which puts a
// new node under a given parent, or by GetRootElement, which gives a view of a node in the loaded
// tree.
std::u16string Text(const TStringEx& text) { return text.c_str(); }

// Each byte becomes one code unit with no UTF-8 decoding, so this is right for ASCII text only.
std::u16string FromNarrow(const std::string& text) { return {text.begin(), text.end()}; }

TEST(XmlDocument, CreateWithDeclarationPrintsItBeforeTheRoot) {
  TXmlDocument document;
  ASSERT_TRUE(document.Create(true));
  EXPECT_TRUE(document.OwnsNode());
  TXmlElement root;
  ASSERT_TRUE(root.AddElement(u"Root", document));
  TStringEx out;
  document.ToString(out);
  EXPECT_EQ(Text(out), u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><Root />");
  ASSERT_TRUE(document.Create(false)) << "drops the old document";
  document.ToString(out);
  // With no declaration and no root the new document has no children, so it prints as nothing.
  EXPECT_TRUE(out.IsEmpty());
}

TEST(XmlDocument, UnboundDocumentRefusesEverything) {
  TXmlDocument document;
  TXmlElement root;
  // A file in a folder of this process's own: an unbound document must neither read nor write it.
  const std::string file = extinfo::test::MakeTempSubfolder("unbound") + "/x.xml";
  { std::ofstream(file) << "<a/>"; }
  const std::u16string path = FromNarrow(file);
  EXPECT_FALSE(document.LoadFromString(u"<a/>"));
  EXPECT_FALSE(document.LoadFromFile(path.c_str()));
  EXPECT_FALSE(document.SaveToFile(path.c_str()));
  std::ifstream written(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "<a/>") << "the file is left as it was";
  EXPECT_FALSE(document.GetRootElement(root));
  // A refusal for want of a node shows in the return value alone: flag and id stay clear.
  EXPECT_FALSE(document.HasError());
  EXPECT_EQ(document.GetErrorId(), 0);
  document.ClearError();
}

// The parser state expected after one load. Loaded and hasRoot are separate columns because they
// can differ: text<a/> loads without error, yet yields no root element.
struct LoadCase {
  const WCHAR* text;
  bool loaded;
  int errorId;
  const WCHAR* errorText;
  bool hasRoot;
};

TEST(XmlDocument, LoadFromStringReportsTheParserState) {
  const LoadCase cases[] = {
      {u"<a><b/></a>", true, 0, u"", true},
      {u"   ", false, 13, u"Error document empty.", false},
      {u"", false, 13, u"Error document empty.", false},
      {u"text<a/>", true, 0, u"", false},
      {u"<a>", false, 6, u"Error reading Element value.", false},
      {u"<a></b>", false, 9, u"Error reading end tag.", false},
  };
  for (const LoadCase& row : cases) {
    TXmlDocument document;
    document.Create(false);
    // row refers into the array, so the pointer difference is its index, printed to name the
    // failing case.
    EXPECT_EQ(document.LoadFromString(row.text), row.loaded) << (&row - cases);
    EXPECT_EQ(document.HasError(), row.errorId != 0);
    EXPECT_EQ(document.GetErrorId(), row.errorId);
    TStringEx text;
    document.GetErrorText(text);
    EXPECT_EQ(Text(text), row.errorText);
    TXmlElement root;
    EXPECT_EQ(document.GetRootElement(root), row.hasRoot);
    EXPECT_EQ(root.IsBound(), row.hasRoot);
  }
}

TEST(XmlDocument, ClearErrorResetsFlagIdAndText) {
  TXmlDocument document;
  document.Create(false);
  ASSERT_FALSE(document.LoadFromString(u"<a"));
  document.ClearError();
  EXPECT_FALSE(document.HasError());
  EXPECT_EQ(document.GetErrorId(), 0);
  TStringEx text;
  document.GetErrorText(text);
  EXPECT_TRUE(text.IsEmpty());
}

TEST(XmlDocument, ErrorRecordHoldsTextAndId) {
  TXmlDocument document;
  document.Create(false);
  document.LoadFromString(u"<a x>");
  TStringEx text;
  document.GetErrorText(text);
  const TXmlError error(text, document.GetErrorId());
  EXPECT_EQ(error.id, 7);
  EXPECT_EQ(Text(error.text), u"Error reading Attributes.");
}

// GoogleTest builds a new fixture object for each test, so the folder initializer runs again every
// time.
class XmlDocumentFiles : public testing::Test {
 protected:
  std::string folder = extinfo::test::MakeTempSubfolder("xmldocument");
  std::u16string Path(const std::string& name) const { return FromNarrow(folder + "/" + name); }
};

TEST_F(XmlDocumentFiles, SaveThenLoadGivesTheSameDocument) {
  TXmlDocument document;
  document.Create(true);
  TXmlElement root;
  root.AddElement(u"ProductList", document);
  TXmlElement product;
  product.AddElement(u"Product", root);
  // Mixes markup characters and quotes with characters below and above U+0100, so that a slip in
  // escaping or encoding changes the reread text.
  product.SetAttribute(u"Name", u"Caf\u00E9 \"Cam\" <1> & \u4E2D");
  product.SetChildText(u"Info", u"line\tone", true);
  const std::u16string path = Path("saved.xml");
  ASSERT_TRUE(document.SaveToFile(path.c_str()));

  TXmlDocument reread;
  reread.Create(false);
  ASSERT_TRUE(reread.LoadFromFile(path.c_str()));
  TStringEx first;
  TStringEx second;
  document.ToString(first);
  reread.ToString(second);
  EXPECT_EQ(Text(second), Text(first));
  TStringEx name;
  reread.GetValue(name);
  EXPECT_EQ(Text(name), path) << "the document is named after its file";
}

TEST_F(XmlDocumentFiles, LoadFailures) {
  TXmlDocument document;
  document.Create(false);
  EXPECT_FALSE(document.LoadFromFile(nullptr));
  EXPECT_FALSE(document.LoadFromFile(Path("missing.xml").c_str()));
  EXPECT_EQ(document.GetErrorId(), 2);
  TStringEx text;
  document.GetErrorText(text);
  EXPECT_EQ(Text(text), u"Failed to open file");
  // On Linux a directory can be opened for reading like a file, so a successful open alone would
  // not prove that there is something to load.
  EXPECT_FALSE(document.LoadFromFile(FromNarrow(folder).c_str())) << "a folder";
  EXPECT_EQ(document.GetErrorId(), 2);

  std::ofstream(folder + "/empty.xml").close();
  EXPECT_FALSE(document.LoadFromFile(Path("empty.xml").c_str()));
  // The handle carried id 2 from the folder above. An empty file makes the load fail but leaves
  // the flag clear, whereas LoadFromString with empty text reports error 13.
  EXPECT_FALSE(document.HasError());
}

TEST_F(XmlDocumentFiles, NonAsciiFileNamesAreUsed) {
  TXmlDocument document;
  document.Create(false);
  ASSERT_TRUE(document.LoadFromString(u"<r/>"));
  // Path("") yields the folder with its trailing slash. The accented name is added as UTF-16
  // because FromNarrow could not carry it.
  const std::u16string path = Path("") + u"caf\u00E9.xml";
  ASSERT_TRUE(document.SaveToFile(path.c_str()));
  // A UTF-8 path: on Linux the name's bytes as they are, on Windows the UTF-16 name they encode.
  const std::u8string utf8Name = std::u8string(folder.begin(), folder.end()) + u8"/caf\u00E9.xml";
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(utf8Name))) << "the name is written in UTF-8";
  TXmlDocument reread;
  reread.Create(false);
  EXPECT_TRUE(reread.LoadFromFile(path.c_str()));
}

TEST_F(XmlDocumentFiles, SaveFailsWithoutAPathOrAFolder) {
  TXmlDocument document;
  document.Create(false);
  EXPECT_FALSE(document.SaveToFile(nullptr));
  // The folder named missing was not created, and saving does not create it.
  EXPECT_FALSE(document.SaveToFile(Path("missing/x.xml").c_str()));
}

TEST(XmlDocument, HandlesIntoTheTreeDoNotOwnIt) {
  TXmlDocument document;
  document.Create(false);
  document.LoadFromString(u"<r><a/></r>");
  TXmlElement root;
  document.GetRootElement(root);
  EXPECT_FALSE(root.OwnsNode());
  root.Release();  // a view: the tree keeps its node
  EXPECT_FALSE(root.IsBound());
  TXmlElement again;
  ASSERT_TRUE(document.GetRootElement(again));
  TStringEx out;
  again.ToString(out);
  EXPECT_EQ(Text(out), u"<r><a /></r>");
  // The document owned the tree, so from here on the handle again must not be used.
  document.Release();
  EXPECT_FALSE(document.IsBound());
}

}  // namespace
