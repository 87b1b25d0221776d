/*
 * Turns a parsed tree into one printable ASCII line and converts between UTF-8 and UTF-16, so that
 * tests can state expectations as plain strings. Dump walks the nodes without recursion:
 * AppendOpen writes what comes before a node's children, and Dump adds the separators and closing
 * braces on the way on and back up. All text from the tree passes through AppendEscaped. The two
 * converters do no validation and are meant for well-formed input.
 */
#include "XmlTestSupport.h"

#include <cstdio>

namespace xmltest {
namespace {

void AppendEscaped(std::string& out, std::u16string_view text) {
  for (const char16_t ch : text) {
    if (ch >= 0x20 && ch < 0x7F) {
      out.push_back(static_cast<char>(ch));
      continue;
    }
    // Six characters and the closing zero fit, as a 16-bit unit never needs more than four hex
    // digits. A character beyond U+FFFF appears as its two surrogates. Quotes and backslashes are
    // printed unchanged.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(ch));
    out.append(buffer);
  }
}

void AppendOpen(std::string& out, const WideXmlNode& node) {
  switch (node.Type()) {
    case WideXmlNodeType::Document:
      break;
    case WideXmlNodeType::Element: {
      AppendEscaped(out, node.Value());
      const WideXmlAttributeRange attributes = node.ToElement()->Attributes();
      if (!attributes.empty()) {
        out.push_back('[');
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
          if (it != attributes.begin()) out.push_back(',');
          AppendEscaped(out, (*it).name);
          out.push_back('=');
          AppendEscaped(out, (*it).value);
        }
        out.push_back(']');
      }
      // Dump writes the matching brace when it climbs back to this element; both sides depend on
      // the element having children.
      if (node.HasChildren()) out.push_back('{');
      break;
    }
    case WideXmlNodeType::Comment:
      out.append("C\"");
      AppendEscaped(out, node.Value());
      out.push_back('"');
      break;
    case WideXmlNodeType::Unknown:
      out.append("U\"");
      AppendEscaped(out, node.Value());
      out.push_back('"');
      break;
    case WideXmlNodeType::Text:
      out.append("T\"");
      AppendEscaped(out, node.Value());
      out.push_back('"');
      break;
    case WideXmlNodeType::Declaration: {
      const WideXmlDeclaration& declaration = *node.ToDeclaration();
      out.append("D(");
      AppendEscaped(out, declaration.Version());
      out.push_back(',');
      AppendEscaped(out, declaration.Encoding());
      out.push_back(',');
      AppendEscaped(out, declaration.Standalone());
      out.push_back(')');
      break;
    }
  }
}

}  // namespace

std::string Dump(const WideXmlNode& root) {
  std::string out;
  // The parent links replace a stack, so a deeply nested tree cannot exhaust the call stack.
  const WideXmlNode* node = &root;
  for (;;) {
    AppendOpen(out, *node);
    if (node->HasChildren()) {
      node = node->FirstChild();
      continue;
    }
    for (;;) {
      // Tested before the siblings are looked at, so dumping an inner node ends there and does not
      // run on into its neighbours.
      if (node == &root) return out;
      if (node->NextSibling() != nullptr) {
        node = node->NextSibling();
        out.push_back(node->Parent()->Type() == WideXmlNodeType::Document ? ' ' : ',');
        break;
      }
      node = node->Parent();
      // Climbing happens only from a child, so this element has an open brace to close. A document
      // has none.
      if (node->Type() == WideXmlNodeType::Element) out.push_back('}');
    }
  }
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    char32_t code = lead;
    std::size_t length = 1;
    // The lead byte gives the length and the first bits of the code; each following byte adds six.
    // For E2 82 AC that is 2, then 0x82, then 0x20AC.
    if (lead >= 0xF0) {
      code = lead & 0x07;
      length = 4;
    } else if (lead >= 0xE0) {
      code = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xC0) {
      code = lead & 0x1F;
      length = 2;
    }
    // The second condition stops at the end of a text that breaks off inside a character.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (code >= 0x10000) {
      // A pair carries 20 bits: U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower
      // ten DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // Only a high surrogate followed by a low one is joined. A lone surrogate falls through and is
    // written as three bytes like any other unit.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace xmltest
