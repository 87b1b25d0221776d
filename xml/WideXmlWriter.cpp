// The two printed forms of a tree.
//
// Compact form (every XML string the system hands out); nothing is added between nodes:
//   element      "<" name {" " attribute} then ">" children "</" name ">", or " />" when childless
//   attribute    name "=" quoted value; single quotes when the raw value holds '"'; the value
//                encoded (AppendWideXmlEncoded), the name as it is
//   text         encoded text;   comment "<!--" encoded text "-->";   unknown "<" raw ">"
//   declaration  "<?xml " {part "=\"" encoded value "\" "} "?>" for version, encoding and
//                standalone when not empty
//   document     its top-level nodes up to and including the first element
//
// Indented form (four blanks per level), raw or, for files, with the values encoded:
//   element at depth d: 4d blanks "<" name attributes, then " />" when childless; ">" text
//   "</" name ">" for a single text child; otherwise ">", each child on a new line at depth
//   d+1 (no line break before a text child), a line break, 4d blanks and "</" name ">"
//   text raw; comment and unknown 4d blanks and their markup; declaration as in the compact
//   form; document: each top-level node followed by "\n".
//
// Both walks are loops over the tree links: `node` descends to a first child and climbs
// back through parents, so no depth is too deep.

#include "xml/WideXml.h"

namespace {

void AppendValue(std::u16string& out, std::u16string_view text, bool encode) {
  if (encode) {
    AppendWideXmlEncoded(out, text);
  } else {
    out.append(text);
  }
}

void AppendAttribute(std::u16string& out, const WideXmlAttribute& attribute, bool encode) {
  const char16_t quote = attribute.value.find(u'"') == std::u16string_view::npos ? u'"' : u'\'';
  // Names are written as they are, as element names are: a name holds only name characters,
  // none of which needs a reference, and a reference in a name (0x80-0xFF encoded) would not
  // read back as a name.
  out.append(attribute.name);
  out.push_back(u'=');
  out.push_back(quote);
  AppendValue(out, attribute.value, encode);
  out.push_back(quote);
}

void AppendDeclaration(std::u16string& out, const WideXmlDeclaration& declaration, bool encode) {
  out.append(u"<?xml ");
  const std::pair<const char16_t*, const std::u16string*> parts[] = {
      {u"version", &declaration.Version()},
      {u"encoding", &declaration.Encoding()},
      {u"standalone", &declaration.Standalone()},
  };
  for (const auto& [name, text] : parts) {
    if (text->empty()) continue;
    out.append(name);
    out.append(u"=\"");
    AppendValue(out, *text, encode);
    out.append(u"\" ");
  }
  out.append(u"?>");
}

void AppendStartTag(std::u16string& out, const WideXmlElement& element, bool encode) {
  out.push_back(u'<');
  out.append(element.Value());
  for (const WideXmlAttribute attribute : element.Attributes()) {
    out.push_back(u' ');
    AppendAttribute(out, attribute, encode);
  }
}

void AppendEndTag(std::u16string& out, const WideXmlNode& element) {
  out.append(u"</");
  out.append(element.Value());
  out.push_back(u'>');
}

void AppendIndent(std::u16string& out, int depth) {
  if (depth > 0) out.append(static_cast<std::size_t>(depth) * 4, u' ');
}

// A comment or an unknown node on a line of its own, its value between `open` and `close`.
void AppendMarkup(std::u16string& out, int depth, std::u16string_view open, std::u16string_view value,
                  std::u16string_view close) {
  AppendIndent(out, depth);
  out.append(open);
  out.append(value);
  out.append(close);
}

// Writes the start of `node` in the compact form; true when its children follow.
bool OpenCompact(std::u16string& out, const WideXmlNode& node) {
  switch (node.Type()) {
    case WideXmlNodeType::Document:
      return node.HasChildren();
    case WideXmlNodeType::Element:
      AppendStartTag(out, *node.ToElement(), true);
      if (!node.HasChildren()) {
        out.append(u" />");
        return false;
      }
      out.push_back(u'>');
      return true;
    case WideXmlNodeType::Comment:
      out.append(u"<!--");
      AppendWideXmlEncoded(out, node.Value());
      out.append(u"-->");
      return false;
    case WideXmlNodeType::Unknown:
      out.push_back(u'<');
      out.append(node.Value());
      out.push_back(u'>');
      return false;
    case WideXmlNodeType::Text:
      AppendWideXmlEncoded(out, node.Value());
      return false;
    case WideXmlNodeType::Declaration:
      AppendDeclaration(out, *node.ToDeclaration(), true);
      return false;
  }
  return false;
}

bool HasSingleTextChild(const WideXmlNode& node) {
  const WideXmlNode* child = node.FirstChild();
  return child != nullptr && child == node.LastChild() && child->Type() == WideXmlNodeType::Text;
}

// Writes the start of `node` in the indented form; true when its children follow.
bool OpenIndented(std::u16string& out, const WideXmlNode& node, int depth, bool encode) {
  switch (node.Type()) {
    case WideXmlNodeType::Document:
      return node.HasChildren();
    case WideXmlNodeType::Element:
      AppendIndent(out, depth);
      AppendStartTag(out, *node.ToElement(), encode);
      if (!node.HasChildren()) {
        out.append(u" />");
        return false;
      }
      out.push_back(u'>');
      if (HasSingleTextChild(node)) {
        AppendValue(out, node.FirstChild()->Value(), encode);
        AppendEndTag(out, node);
        return false;
      }
      return true;
    case WideXmlNodeType::Comment:
      // Raw in the file form too: the reader keeps comment text as it stands, so an encoded
      // comment would not read back.
      AppendMarkup(out, depth, u"<!--", node.Value(), u"-->");
      return false;
    case WideXmlNodeType::Unknown:
      AppendMarkup(out, depth, u"<", node.Value(), u">");
      return false;
    case WideXmlNodeType::Text:
      AppendValue(out, node.Value(), encode);
      return false;
    case WideXmlNodeType::Declaration:
      AppendDeclaration(out, *node.ToDeclaration(), encode);
      return false;
  }
  return false;
}

}  // namespace

void WideXmlNode::PrintCompact(std::u16string& out) const {
  const bool stopAfterRootElement = Type() == WideXmlNodeType::Document;
  const WideXmlNode* node = this;
  for (;;) {
    if (OpenCompact(out, *node)) {
      node = node->FirstChild();
      continue;
    }
    // `node` is complete: climb until a next sibling is found, closing elements on the way.
    for (;;) {
      if (node == this) return;
      if (stopAfterRootElement && node->Parent() == this && node->Type() == WideXmlNodeType::Element) {
        return;
      }
      if (node->NextSibling() != nullptr) {
        node = node->NextSibling();
        break;
      }
      node = node->Parent();
      if (node->Type() == WideXmlNodeType::Element) AppendEndTag(out, *node);
    }
  }
}

void WideXmlNode::PrintIndented(std::u16string& out, int depth, bool encode) const {
  const WideXmlNode* node = this;
  int level = depth;
  for (;;) {
    if (node != this && node->Parent()->Type() == WideXmlNodeType::Element &&
        node->Type() != WideXmlNodeType::Text) {
      out.push_back(u'\n');
    }
    if (OpenIndented(out, *node, level, encode)) {
      node = node->FirstChild();
      // Top-level nodes of a document sit at the document's own depth.
      if (node->Parent()->Type() == WideXmlNodeType::Element) ++level;
      continue;
    }
    for (;;) {
      if (node == this) return;
      if (node->Parent()->Type() == WideXmlNodeType::Document) out.push_back(u'\n');
      if (node->NextSibling() != nullptr) {
        node = node->NextSibling();
        break;
      }
      node = node->Parent();
      if (node->Type() == WideXmlNodeType::Element) {
        --level;
        out.push_back(u'\n');
        AppendIndent(out, level);
        AppendEndTag(out, *node);
      }
    }
  }
}
