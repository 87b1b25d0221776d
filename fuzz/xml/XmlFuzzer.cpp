// Arbitrary bytes, taken as UTF-16LE, through the reader, both printers, the deep copy and the
// wrappers. Besides the sanitizers' findings: whatever a document that parses holds, its
// compact form and its file form parse again without error; and they print the same compact
// form again, unless a stored value makes that impossible by the output rules (a stored
// complete "&#x" reference passes through the printer and reparses decoded; comment text is
// encoded on output but read back raw).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "xml/WideXml.h"
#include "xml/XmlDocument.h"
#include "xml/XmlNodeList.h"


namespace {

bool HasEncodableUnit(std::u16string_view text) {
  for (const char16_t ch : text) {
    if (ch == u'&' || ch == u'<' || ch == u'>' || ch == u'"' || ch == u'\'' || ch < 0x20 ||
        (ch >= 0x7F && ch <= 0xFF)) {
      return true;
    }
  }
  return false;
}

// Whether the output rules promise a stable round trip for this tree.
bool RoundTripIsPromised(const WideXmlNode& root) {
  const WideXmlNode* node = &root;
  while (node != nullptr) {
    if (node->Value().find(u"&#x") != std::u16string::npos) return false;
    if (node->Type() == WideXmlNodeType::Comment && HasEncodableUnit(node->Value())) return false;
    if (const WideXmlElement* element = node->ToElement()) {
      for (const WideXmlAttribute attribute : element->Attributes()) {
        if (attribute.value.find(u"&#x") != std::u16string_view::npos) return false;
      }
    }
    if (const WideXmlDeclaration* declaration = node->ToDeclaration()) {
      for (const std::u16string* part :
           {&declaration->Version(), &declaration->Encoding(), &declaration->Standalone()}) {
        if (part->find(u"&#x") != std::u16string::npos) return false;
      }
    }
    // Document order without recursion.
    if (node->FirstChild() != nullptr) {
      node = node->FirstChild();
      continue;
    }
    while (node != &root && node->NextSibling() == nullptr) node = node->Parent();
    node = node == &root ? nullptr : node->NextSibling();
  }
  return true;
}

[[noreturn]] void Fail(const char* what) {
  (void)what;
  __builtin_trap();
}

// Every read accessor of the wrappers on every node, then edits on a copy of the tree.
void WalkWrappers(WideXmlDocument& parsed) {
  TXmlDocument document;
  document.Bind(&parsed, false);
  TXmlNodeList nodes;
  document.GetDescendants(nodes);
  TStringEx text;
  while (std::unique_ptr<TXmlNode> node = nodes.GetNext()) {
    node->GetValue(text);
    node->ToString(text);
    node->GetInnerText(text);
    node->Print(text, 1);
    if (!node->IsElement()) continue;
    auto& element = static_cast<TXmlElement&>(*node);
    const WideXmlElement& raw = *node->GetNode()->ToElement();
    const std::u16string attribute =
        raw.Attributes().empty() ? u"a" : std::u16string((*raw.Attributes().begin()).name);
    const std::u16string child = raw.FirstChild() != nullptr ? raw.FirstChild()->Value() : u"c";
    int integer = 0;
    double real = 0;
    ULONG small = 0;
    ULONGLONG big = 0;
    TDateTime when;
    element.GetAttribute(attribute.c_str(), text);
    element.GetBoolAttribute(attribute.c_str(), integer);
    element.GetIntAttribute(attribute.c_str(), integer);
    element.GetDoubleAttribute(attribute.c_str(), real);
    element.GetChildAttribute(child.c_str(), attribute.c_str(), text);
    element.GetChildText(child.c_str(), text);
    element.GetChildInt(child.c_str(), integer);
    element.GetChildUInt64(child.c_str(), big);
    try {
      element.GetChildUInt(child.c_str(), small);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    element.GetChildDouble(child.c_str(), real);
    element.GetChildBool(child.c_str(), integer);
    element.GetChildDate(child.c_str(), when);
    element.GetChildTime(child.c_str(), when);
    element.GetChildDateTime(child.c_str(), when);
    TXmlNodeList selected;
    const std::u16string path = child + u"/" + child;
    element.SelectNodes(path.c_str(), selected);
    element.GetChildrenNamed(child.c_str(), selected);
  }

  std::unique_ptr<TXmlNode> copy = document.Clone();
  TXmlElement root;
  if (!static_cast<TXmlDocument&>(*copy).GetRootElement(root)) return;
  std::unique_ptr<TXmlNode> first = root.GetFirstChild();
  root.SetChildText(u"x", u"y", true);
  if (first != nullptr) {
    std::unique_ptr<TXmlNode> moved = first->Clone();
    root.AppendChild(*moved);
    root.RemoveChild(*first);
  }
  root.ToString(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  text.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }

  WideXmlDocument document;
  const WideXmlParseResult result = document.Parse(text);
  std::u16string compact;
  document.PrintCompact(compact);
  std::u16string indented;
  document.PrintIndented(indented, 0, false);
  std::u16string fileForm;
  document.PrintIndented(fileForm, 0, true);

  std::unique_ptr<WideXmlNode> copy = document.Clone();
  std::u16string copyCompact;
  copy->PrintCompact(copyCompact);
  if (copyCompact != compact) Fail("copy prints differently");

  WalkWrappers(document);

  if (!result.Succeeded()) {
    if (document.HasChildren()) Fail("a failed parse left nodes");
    return 0;
  }

  // Nodes taken over from a second read of the text must outlive that document.
  {
    auto donor = std::make_unique<WideXmlDocument>();
    donor->Parse(text);
    WideXmlNode* taken = donor->FirstChild();
    if (WideXmlElement* root = copy->FirstChildElement()) {
      if (taken != nullptr && taken->Type() != WideXmlNodeType::Document) root->LinkEndChild(taken);
      if (WideXmlNode* last = donor->LastChild()) {
        WideXmlElement holder(u"h");
        holder.LinkEndChild(last);
        donor.reset();
        std::u16string held;
        holder.PrintCompact(held);
      }
    }
    donor.reset();
    std::u16string merged;
    copy->PrintCompact(merged);
  }
  // Every printed document parses again, whatever its values (an empty print, of a document
  // without nodes, is no document).
  WideXmlDocument reparsed;
  if (!compact.empty() && !reparsed.Parse(compact).Succeeded()) Fail("compact form does not parse");
  WideXmlDocument fromFileForm;
  if (!fileForm.empty() && !fromFileForm.Parse(fileForm).Succeeded()) Fail("file form does not parse");

  if (text.find(u"&#x") != std::u16string::npos || !RoundTripIsPromised(document)) return 0;
  std::u16string second;
  reparsed.PrintCompact(second);
  if (second != compact) Fail("compact form is not stable");

  std::u16string third;
  fromFileForm.PrintCompact(third);
  if (third != compact) Fail("file form does not read back");
  return 0;
}
