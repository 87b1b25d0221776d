/*
 * Parses a small subset of XML from memory into a tree of elements, each with a name, attributes,
 * text and children. Document drives one cursor over the text: it skips what surrounds the root,
 * and Element then recurses once per child, using Attributes for the start tag and CharacterData
 * for text and attribute values. The parsing steps return false on failure, and the whole parse
 * then ends as nullopt, so callers get no partial tree.
 */
#include "DocumentReader.h"

#include <cstdint>

namespace extinfo {

// Searches direct children and takes the first match. The pointer refers into this element, so it
// lasts only while the child list is unchanged. Null means no such child, while an empty child
// gives a pointer to empty text.
const std::string* XmlElement::ChildText(std::string_view childName) const {
  for (const XmlElement& child : children)
    if (child.name == childName) return &child.text;
  return nullptr;
}

namespace {

// Elements nest at most this deep: the module's documents have two or three levels, and the
// reader recurses once per level.
constexpr int kMaxDepth = 64;

// The thresholds select one to four bytes. U+20AC takes three: 0x20AC >> 12 is 2, giving E2; the
// middle six bits are 2, giving 82; the low six are 0x2C, giving AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

class Reader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<XmlElement> Document() {
    SkipMisc();
    XmlElement root;
    if (!Element(root, 0)) return std::nullopt;
    SkipMisc();
    // Text or a second element after the root makes the document invalid.
    if (pos_ != text_.size()) return std::nullopt;
    return root;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // substr throws if pos_ is past the end; at the end it yields an empty view, and the test is
  // simply false.
  bool StartsWith(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool IsNameChar(char c) {
    return c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'' && !IsSpace(c);
  }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
  }
  bool SkipPast(std::string_view end) {
    const std::size_t found = text_.find(end, pos_);
    if (found == std::string_view::npos) return false;
    pos_ = found + end.size();
    return true;
  }
  // Whitespace, the declaration and comments around the root element.
  void SkipMisc() {
    for (;;) {
      SkipSpace();
      if (StartsWith("<?")) {
        if (!SkipPast("?>")) return;
      } else if (StartsWith("<!--")) {
        // An unterminated comment leaves the cursor where it is; after the root, Document then
        // sees unread characters and fails.
        if (!SkipPast("-->")) return;
      } else {
        return;
      }
    }
  }
  bool Name(std::string& name) {
    const std::size_t start = pos_;
    while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
    name.assign(text_.substr(start, pos_ - start));
    return !name.empty();
  }
  // Character data up to the next '<' (or the closing quote), references decoded.
  bool CharacterData(std::string& out, char stop) {
    while (!AtEnd() && text_[pos_] != stop && !(stop != '<' && text_[pos_] == '<')) {
      if (text_[pos_] != '&') {
        out += text_[pos_++];
        continue;
      }
      // An ampersand must begin a reference: with no semicolon later in the text, or with an
      // unknown name before it, the parse fails.
      const std::size_t end = text_.find(';', pos_);
      if (end == std::string_view::npos) return false;
      const std::string_view entity = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      // The decoded character goes straight to the output and is not scanned again, so "&amp;lt;"
      // becomes the text "&lt;" and not "<".
      if (entity == "lt") out += '<';
      else if (entity == "gt") out += '>';
      else if (entity == "amp") out += '&';
      else if (entity == "quot") out += '"';
      else if (entity == "apos") out += '\'';
      else if (!CharacterReference(entity, out)) return false;
    }
    return true;
  }
  // Takes the part between '&' and ';'. "#x41" is hexadecimal, 4 * 16 + 1 = 65, and appends "A";
  // "#65" gives the same.
  static bool CharacterReference(std::string_view entity, std::string& out) {
    if (entity.size() < 2 || entity[0] != '#') return false;
    const bool hex = entity[1] == 'x';
    const std::string_view digits = entity.substr(hex ? 2 : 1);
    // Eight digits at most keep the sum within 32 bits, even for FFFFFFFF, so the range check
    // below sees the true value.
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t code = 0;
    for (char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // Refuses zero, values beyond the last Unicode code point, and surrogates, which have no valid
    // UTF-8 form.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    AppendUtf8(out, code);
    return true;
  }
  // On success the cursor rests on '>' or '/', unread, so that Element can tell an open tag from
  // an empty one. Repeated names are kept in document order.
  bool Attributes(XmlElement& element) {
    for (;;) {
      SkipSpace();
      if (AtEnd()) return false;
      if (text_[pos_] == '>' || text_[pos_] == '/') return true;
      std::string name;
      if (!Name(name)) return false;
      SkipSpace();
      if (AtEnd() || text_[pos_] != '=') return false;
      ++pos_;
      SkipSpace();
      if (AtEnd() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
      const char quote = text_[pos_++];
      std::string value;
      if (!CharacterData(value, quote) || AtEnd()) return false;
      ++pos_;
      element.attributes.emplace_back(std::move(name), std::move(value));
    }
  }
  bool Element(XmlElement& element, int depth) {
    // The root has depth 0, so depth 64 is still read and 65 fails, which bounds the stack used by
    // hostile or broken nesting.
    if (depth > kMaxDepth || !StartsWith("<")) return false;
    ++pos_;
    if (!Name(element.name) || !Attributes(element)) return false;
    if (StartsWith("/>")) {
      pos_ += 2;
      return true;
    }
    ++pos_;  // '>'
    for (;;) {
      // Text from around the children is joined: "<a>x<b/>y</a>" gives a the text "xy", and where
      // b stood is lost. Reaching the end here means the element was not closed.
      if (!CharacterData(element.text, '<') || AtEnd()) return false;
      if (StartsWith("</")) {
        pos_ += 2;
        std::string name;
        if (!Name(name) || name != element.name) return false;
        SkipSpace();
        if (!StartsWith(">")) return false;
        ++pos_;
        return true;
      }
      if (StartsWith("<!--")) {
        if (!SkipPast("-->")) return false;
        continue;
      }
      // CDATA is copied as it stands, without decoding references, up to the first "]]>". The 9 is
      // the length of the opening marker.
      if (StartsWith("<![CDATA[")) {
        pos_ += 9;
        const std::size_t end = text_.find("]]>", pos_);
        if (end == std::string_view::npos) return false;
        element.text.append(text_.substr(pos_, end - pos_));
        pos_ = end + 3;
        continue;
      }
      XmlElement child;
      if (!Element(child, depth + 1)) return false;
      element.children.push_back(std::move(child));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<XmlElement> ReadXmlDocument(std::string_view document) { return Reader(document).Document(); }

}  // namespace extinfo
