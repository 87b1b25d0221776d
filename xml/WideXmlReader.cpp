// The reader: UTF-16 text to a document tree, in one pass without recursion.
//
// Top level: whitespace is skipped; nodes are read while the next character is '<'; the first
// other character ends the parse without error (so text before the first '<' yields an empty
// document). An empty or all-whitespace text is error 13.
//
// Markup after '<':  "<?xml" (any case) declaration | "<!--" comment | letter, '_' or a code
// unit from 0x80 (not whitespace): element | anything else up to the next '>': unknown node.
//
// What the product's files have always been read with accepts some unfinished markup, and so
// does this reader, with the same tree:
//   - at the top level, a comment without "-->", an unknown node without '>' and a declaration
//     without its closing '>' take the rest of the text and end the document without error
//     (inside an element the element is then unfinished, an error);
//   - a declaration ends at its first '>' ("?>" or '>' alone); its parts version, encoding and
//     standalone are found by a case-insensitive prefix of the part name, anything else up to
//     whitespace or '>' is passed over; a part that cannot be read (no '=', a quote inside an
//     unquoted value) keeps what it read and ends the document there;
//   - an unquoted attribute value runs to whitespace, '/' or '>', may be empty, is kept as it
//     stands (no references decoded), and holding a quote it is an error.
//
// Element content: whitespace is skipped; "</" ends the element; '<' starts a child node;
// anything else is text up to the next '<'. Text is condensed (leading and trailing whitespace
// dropped, each inner run one blank) and its references decoded; attribute values are decoded
// but kept as they are otherwise. Comments and unknown nodes are kept raw.
//
// References (inside the region of one text or attribute value):
//   "&#x" d1 d2 + one more  -> one character d1*16+d2, six characters consumed, whatever the
//                              sixth is; a letter counts as its position from 'a' plus 10 (any
//                              case), any other unit as its value minus '0' (modulo 2^16)
//   "&amp;" "&lt;" "&gt;" "&quot;" "&apos;" -> & < > " '
//   any other '&'           -> a literal '&' (decimal references stay as written)
// A hexadecimal reference cut off by the end of its region is kept as literal text.
//
// Malformed input and the error it gives (row and column point at the character where
// reading stopped; for an unexpected end, one past the last character):
//   | input                                                           | id |
//   |-----------------------------------------------------------------|----|
//   | empty text, or whitespace only                                  | 13 |
//   | end of text inside a start tag (after the name or an attribute) |  4 |
//   | "</" not followed by a name                                     |  5 |
//   | end of text inside an element's content (no end tag)            |  6 |
//   | attribute without a name, without '=', with an unterminated     |  7 |
//   | quoted value, a quote in an unquoted value, or a second          |    |
//   | attribute of one name                                           |    |
//   | '/' in a start tag not directly followed by '>'                 |  8 |
//   | end tag whose name differs from the element's, or not closed    |  9 |
//   | by '>' after optional whitespace                                |    |
//   | inside an element: '<' of an unknown node without a closing '>' | 10 |
//   | inside an element: "<!--" without "-->"                         | 11 |
//   | inside an element: a declaration without '>' or with a part     | 12 |
//   | that cannot be read                                             |    |
//   | memory exhausted while building the tree                        |  3 |
// After an error the document holds no nodes.

#include "xml/WideXml.h"
#include "xml/WideXmlData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Character classes of the code units below 128:
//   Space      0x09-0x0D and 0x20
//   NameStart  A-Z a-z _
//   Name       NameStart, 0-9, '-', '.', ':'
//   Letter     A-Z a-z (hexadecimal reference digits)
// Code units from 128: Space by the wide whitespace list, otherwise NameStart and Name.
enum CharClass : unsigned char {
  kSpace = 1,
  kNameStart = 2,
  kName = 4,
  kLetter = 8,
};

constexpr auto kClassTable = [] {
  struct Table {
    unsigned char flags[128] = {};
  } table;
  for (int ch = 0x09; ch <= 0x0D; ++ch) table.flags[ch] = kSpace;
  table.flags[0x20] = kSpace;
  for (int ch = 'A'; ch <= 'Z'; ++ch) table.flags[ch] = kNameStart | kName | kLetter;
  for (int ch = 'a'; ch <= 'z'; ++ch) table.flags[ch] = kNameStart | kName | kLetter;
  table.flags[u'_'] = kNameStart | kName;
  for (int ch = '0'; ch <= '9'; ++ch) table.flags[ch] = kName;
  table.flags[u'-'] = kName;
  table.flags[u'.'] = kName;
  table.flags[u':'] = kName;
  return table;
}();

bool IsWideSpaceAbove127(char16_t ch) {
  switch (ch) {
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return ch >= 0x2000 && ch <= 0x200A;
  }
}

inline bool IsSpace(char16_t ch) {
  return ch < 128 ? (kClassTable.flags[ch] & kSpace) != 0 : IsWideSpaceAbove127(ch);
}
inline bool IsNameStart(char16_t ch) {
  return ch < 128 ? (kClassTable.flags[ch] & kNameStart) != 0 : !IsWideSpaceAbove127(ch);
}
inline bool IsNameChar(char16_t ch) {
  return ch < 128 ? (kClassTable.flags[ch] & kName) != 0 : !IsWideSpaceAbove127(ch);
}
inline bool IsAsciiLetter(char16_t ch) { return ch < 128 && (kClassTable.flags[ch] & kLetter) != 0; }

inline int HexDigitValue(char16_t ch) {
  if (IsAsciiLetter(ch)) return (ch | 0x20) - u'a' + 10;
  return static_cast<int>(ch) - u'0';
}

using widexml_data::kRecordHeaderUnits;

struct NamedEntity {
  std::u16string_view text;
  char16_t character;
};
constexpr NamedEntity kNamedEntities[] = {
    {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
};

// Decodes the reference or literal '&' at `p` (inside [p, end)); returns the character and
// advances `p` past what it consumed.
char16_t DecodeAmpersand(const char16_t*& p, const char16_t* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (left >= 6 && p[1] == u'#' && p[2] == u'x') {
    const int code = HexDigitValue(p[3]) * 16 + HexDigitValue(p[4]);
    p += 6;
    return static_cast<char16_t>(code);
  }
  const std::u16string_view rest(p, left);
  for (const NamedEntity& entity : kNamedEntities) {
    if (rest.starts_with(entity.text)) {
      p += entity.text.size();
      return entity.character;
    }
  }
  ++p;
  return u'&';
}

// The first unit `ch` in [p, end), or `end`. Texts and values are mostly long runs without the
// unit looked for, so four units are tested per step: a 64-bit word w holds a 0 unit exactly
// when (w - 0x0001...) & ~w has the top bit of some unit set, and w ^ (ch * 0x0001...) has a 0
// unit where w has `ch`.
inline const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t ch) {
  constexpr std::uint64_t kLowBits = 0x0001000100010001ull;
  constexpr std::uint64_t kHighBits = 0x8000800080008000ull;
  const std::uint64_t pattern = kLowBits * ch;
  while (end - p >= 4) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    word ^= pattern;
    if (((word - kLowBits) & ~word & kHighBits) != 0) break;
    p += 4;
  }
  while (p < end && *p != ch) ++p;
  return p;
}

// Writes [p, end) decoded to `out` without condensing (attribute values) and returns the end
// of what it wrote. Decoding never lengthens a region (every reference is at least one unit and
// yields one), so `out` needs room for `end - p` units.
char16_t* DecodeTo(char16_t* out, const char16_t* p, const char16_t* end) {
  while (p < end) {
    const char16_t* run = p;
    p = FindUnit(p, end, u'&');
    out = std::copy(run, p, out);
    if (p < end) *out++ = DecodeAmpersand(p, end);
  }
  return out;
}

// Appends [p, end) decoded to `out` without condensing.
void DecodeInto(std::u16string& out, const char16_t* p, const char16_t* end) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(end - p));
  char16_t* const stop = DecodeTo(out.data() + at, p, end);
  out.resize(static_cast<std::size_t>(stop - out.data()));
}

// Writes [p, regionEnd) decoded to `out`, condensing whitespace, and returns the end of what it
// wrote: `p` is at a non-space character. Condensing and decoding only shorten the text, so
// `out` needs room for `regionEnd - p` units.
char16_t* DecodeCondensedTo(char16_t* out, const char16_t* p, const char16_t* regionEnd) {
  // Trailing whitespace of the region never reaches the text; a reference may still take
  // some of it as its sixth character, so references are bounded by the whole region.
  const char16_t* end = regionEnd;
  while (end > p && IsSpace(end[-1])) --end;
  char16_t* target = out;
  while (p < end) {
    const char16_t* run = p;
    while (p < end && *p != u'&' && !IsSpace(*p)) ++p;
    target = std::copy(run, p, target);
    if (p >= end) break;
    if (*p == u'&') {
      *target++ = DecodeAmpersand(p, regionEnd);
      continue;
    }
    while (p < end && IsSpace(*p)) ++p;
    *target++ = u' ';  // inner run: the region ends in a non-space
  }
  return target;
}

// The number of units before the first 0 of `text` (all of them when it has none).
std::size_t LengthBeforeZero(std::u16string_view text) {
  return static_cast<std::size_t>(FindUnit(text.data(), text.data() + text.size(), u'\0') -
                                  text.data());
}

}  // namespace

bool IsWideXmlSpace(char16_t ch) { return IsSpace(ch); }

void AppendWideXmlReadText(std::u16string& out, std::u16string_view content) {
  const char16_t* p = content.data();
  const char16_t* const end = p + content.size();
  while (p < end && IsSpace(*p)) ++p;
  if (p == end) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(end - p));
  char16_t* const stop = DecodeCondensedTo(out.data() + at, p, end);
  out.resize(static_cast<std::size_t>(stop - out.data()));
}

class WideXmlReader {
 public:
  WideXmlReader(WideXmlDocument& document, std::u16string_view text)
      : document(document), begin(text.data()), end(text.data() + text.size()), p(begin) {}

  WideXmlParseResult Read();

 private:
  WideXmlParseResult Fail(WideXmlErrorId id, const char16_t* at) const;
  // The scanning loops run on a local cursor and store it back once: stepping the member
  // itself costs a store per character.
  void SkipSpace() {
    const char16_t* q = p;
    while (q < end && IsSpace(*q)) ++q;
    p = q;
  }
  // Moves `p` to the next `ch`, or to the end.
  void SkipTo(char16_t ch) { p = FindUnit(p, end, ch); }
  bool StartsWith(std::u16string_view prefix) const {
    return static_cast<std::size_t>(end - p) >= prefix.size() &&
           std::u16string_view(p, prefix.size()) == prefix;
  }
  // "<?xml" in any case of its letters.
  bool StartsWithDeclaration() const {
    return end - p >= 5 && p[0] == u'<' && p[1] == u'?' && (p[2] | 0x20) == u'x' && (p[3] | 0x20) == u'm' &&
           (p[4] | 0x20) == u'l';
  }
  // Whether the text at `at` starts with the lower-case ASCII `word`, in any case.
  bool StartsWithNoCase(const char16_t* at, std::u16string_view word) const {
    if (static_cast<std::size_t>(end - at) < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char16_t ch = at[i];
      const char16_t lower = ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch | 0x20) : ch;
      if (lower != word[i]) return false;
    }
    return true;
  }
  // One part of a declaration into `target` (see the header); false when it cannot be read.
  bool ReadDeclarationPart(std::u16string& target);
  std::u16string_view ReadName() {
    const char16_t* const start = p;
    const char16_t* q = p;
    if (q < end && IsNameStart(*q)) {
      ++q;
      while (q < end && IsNameChar(*q)) ++q;
    }
    p = q;
    return {start, static_cast<std::size_t>(q - start)};
  }

  // Each reads the construct at `p` (at its '<', or the first text character), links the new
  // node under `parent` and returns None, or the error. ReadElement sets `opened` to the
  // element when its content follows.
  WideXmlErrorId ReadMarkup(WideXmlNode* parent, WideXmlElement*& opened);
  WideXmlErrorId ReadElement(WideXmlNode* parent, WideXmlElement*& opened);
  WideXmlErrorId ReadAttribute();
  WideXmlErrorId ReadComment(WideXmlNode* parent);
  WideXmlErrorId ReadDeclaration(WideXmlNode* parent);
  WideXmlErrorId ReadUnknown(WideXmlNode* parent);
  WideXmlErrorId ReadText(WideXmlNode* parent);
  WideXmlErrorId ReadEndTag(WideXmlNode*& current);

  // A node in the document's arena with `value` and `attributes` (records) as its data right
  // behind it, linked under `parent` at once: after an error the whole tree is cleared, so a
  // node left incomplete is never seen.
  template <typename Node>
  Node* NewNode(WideXmlNode* parent, std::u16string_view value = {}, std::u16string_view attributes = {}) {
    const std::size_t units = WideXmlNode::DataUnits(value.size(), attributes.size());
    void* memory = document.arena.Allocate(sizeof(Node) + units * sizeof(char16_t), alignof(Node));
    Node* node = new (memory) Node();
    node->flags |= WideXmlNode::kInArena;
    if (units != 0) {
      char16_t* const block = reinterpret_cast<char16_t*>(static_cast<char*>(memory) + sizeof(Node));
      node->WriteData(block, value, attributes);
      node->data.Set(block);
    }
    Link(parent, node);
    return node;
  }
  // Links a node of the arena under `parent`; when that fails (a far parent's table entry), the
  // node is deleted, its memory staying with the arena.
  void Link(WideXmlNode* parent, WideXmlNode* node) {
    try {
      parent->AppendLinked(node);
    } catch (...) {
      delete node;
      throw;
    }
  }

  WideXmlDocument& document;
  const char16_t* const begin;
  const char16_t* const end;
  const char16_t* p;
  const char16_t* errorAt = nullptr;
  // The attribute records of the start tag being read, copied behind the element at their
  // exact size once the tag is complete.
  std::u16string pendingAttributes;
};

WideXmlParseResult WideXmlReader::Fail(WideXmlErrorId id, const char16_t* at) const {
  WideXmlParseResult result{id, 1, 1};
  for (const char16_t* q = begin; q < at; ++q) {
    if (*q == u'\n') {
      ++result.row;
      result.column = 1;
    } else {
      ++result.column;
    }
  }
  return result;
}

WideXmlParseResult WideXmlReader::Read() {
  SkipSpace();
  if (p == end) return Fail(WideXmlErrorId::DocumentEmpty, begin);

  // `current` is the node whose children are being read: the document, or the innermost open
  // element (its parent links lead back to the document).
  WideXmlNode* current = &document;
  for (;;) {
    SkipSpace();
    WideXmlErrorId id = WideXmlErrorId::None;
    WideXmlElement* opened = nullptr;
    if (current == &document) {
      if (p == end || *p != u'<') return {};
      id = ReadMarkup(current, opened);
    } else if (p == end) {
      id = WideXmlErrorId::ReadingElementValue;
      errorAt = p;
    } else if (*p != u'<') {
      id = ReadText(current);
    } else if (p + 1 < end && p[1] == u'/') {
      id = ReadEndTag(current);
    } else {
      id = ReadMarkup(current, opened);
    }
    if (id != WideXmlErrorId::None) return Fail(id, errorAt);
    if (opened != nullptr) current = opened;
  }
}

WideXmlErrorId WideXmlReader::ReadMarkup(WideXmlNode* parent, WideXmlElement*& opened) {
  // Elements first, the common case: '?' and '!' are no name start, so a declaration or a
  // comment is never taken for one.
  if (p + 1 < end && IsNameStart(p[1])) return ReadElement(parent, opened);
  if (StartsWithDeclaration()) return ReadDeclaration(parent);
  if (StartsWith(u"<!--")) return ReadComment(parent);
  return ReadUnknown(parent);
}

WideXmlErrorId WideXmlReader::ReadElement(WideXmlNode* parent, WideXmlElement*& opened) {
  ++p;  // '<'
  const std::u16string_view name = ReadName();
  pendingAttributes.clear();
  for (;;) {
    SkipSpace();
    if (p == end) {
      errorAt = p;
      return WideXmlErrorId::ParsingElement;
    }
    if (*p == u'/') {
      if (p + 1 >= end || p[1] != u'>') {
        errorAt = p;
        return WideXmlErrorId::ParsingEmpty;
      }
      p += 2;
      NewNode<WideXmlElement>(parent, name, pendingAttributes);
      return WideXmlErrorId::None;
    }
    if (*p == u'>') {
      ++p;
      opened = NewNode<WideXmlElement>(parent, name, pendingAttributes);
      return WideXmlErrorId::None;
    }
    const WideXmlErrorId id = ReadAttribute();
    if (id != WideXmlErrorId::None) return id;
  }
}

WideXmlErrorId WideXmlReader::ReadAttribute() {
  const char16_t* start = p;
  const std::u16string_view name = ReadName();
  if (name.empty()) {
    errorAt = start;
    return WideXmlErrorId::ReadingAttributes;
  }
  SkipSpace();
  if (p == end) {
    errorAt = p;
    return WideXmlErrorId::ParsingElement;
  }
  if (*p != u'=') {
    errorAt = p;
    return WideXmlErrorId::ReadingAttributes;
  }
  ++p;
  SkipSpace();
  if (p == end) {
    errorAt = p;
    return WideXmlErrorId::ParsingElement;
  }
  const char16_t* valueStart;
  const char16_t* valueEnd;
  bool unquoted = false;
  if (*p == u'"' || *p == u'\'') {
    const char16_t quote = *p++;
    valueStart = p;
    SkipTo(quote);
    if (p == end) {
      errorAt = valueStart - 1;
      return WideXmlErrorId::ReadingAttributes;
    }
    valueEnd = p++;
  } else {
    // An unquoted value runs to whitespace, '/' or '>' and may be empty; a quote in it is an
    // error.
    valueStart = p;
    const char16_t* q = p;
    while (q < end && !IsSpace(*q) && *q != u'/' && *q != u'>') {
      if (*q == u'"' || *q == u'\'') {
        errorAt = q;
        return WideXmlErrorId::ReadingAttributes;
      }
      ++q;
    }
    p = valueEnd = q;
    unquoted = true;
  }
  // A second attribute of the name: FindRecord written out, since the loop in this form costs
  // the reader a tenth less of its attribute time than the call does, inlined as it is.
  const char16_t* earlier = pendingAttributes.data();
  const char16_t* const earlierEnd = earlier + pendingAttributes.size();
  while (earlier < earlierEnd) {
    const std::size_t nameLength = widexml_data::ReadLength(earlier);
    if (nameLength == name.size() && std::equal(name.begin(), name.end(), earlier + kRecordHeaderUnits)) {
      errorAt = start;
      return WideXmlErrorId::ReadingAttributes;
    }
    earlier += kRecordHeaderUnits + nameLength + widexml_data::ReadLength(earlier + 2);
  }
  // The record is written in place: room for the raw value, the value decoded straight into
  // it, then the buffer cut to what the decoding wrote and the value length filled in.
  const std::size_t record = pendingAttributes.size();
  const std::size_t rawLength = static_cast<std::size_t>(valueEnd - valueStart);
  pendingAttributes.resize(record + kRecordHeaderUnits + name.size() + rawLength);
  char16_t* const header = pendingAttributes.data() + record;
  char16_t* const valueAt = std::copy(name.begin(), name.end(), header + kRecordHeaderUnits);
  // An unquoted value is kept as it stands.
  const char16_t* const valueStop =
      unquoted ? std::copy(valueStart, valueEnd, valueAt) : DecodeTo(valueAt, valueStart, valueEnd);
  const std::size_t valueLength = static_cast<std::size_t>(valueStop - valueAt);
  widexml_data::WriteLength(header, name.size());
  widexml_data::WriteLength(header + 2, valueLength);
  pendingAttributes.resize(static_cast<std::size_t>(valueStop - pendingAttributes.data()));
  return WideXmlErrorId::None;
}

WideXmlErrorId WideXmlReader::ReadComment(WideXmlNode* parent) {
  const char16_t* start = p;
  p += 4;  // "<!--"
  const std::u16string_view rest(p, static_cast<std::size_t>(end - p));
  const std::size_t close = rest.find(u"-->");
  if (close == std::u16string_view::npos) {
    if (parent != &document) {
      errorAt = start;
      return WideXmlErrorId::ParsingComment;
    }
    // At the top level the comment takes the rest of the text, which ends the document.
    NewNode<WideXmlComment>(parent, rest);
    p = end;
    return WideXmlErrorId::None;
  }
  NewNode<WideXmlComment>(parent, rest.substr(0, close));
  p += close + 3;
  return WideXmlErrorId::None;
}

WideXmlErrorId WideXmlReader::ReadDeclaration(WideXmlNode* parent) {
  const char16_t* start = p;
  p += 5;  // "<?xml"
  WideXmlDeclaration* declaration = NewNode<WideXmlDeclaration>(parent);
  // Unfinished: at the top level the document ends here without error, inside an element the
  // element cannot be finished.
  auto unfinished = [&] {
    if (parent != &document) {
      errorAt = start;
      return WideXmlErrorId::ParsingDeclaration;
    }
    p = end;
    return WideXmlErrorId::None;
  };
  for (;;) {
    if (p == end) return unfinished();
    if (*p == u'>') {
      ++p;
      return WideXmlErrorId::None;
    }
    SkipSpace();
    std::u16string* target = StartsWithNoCase(p, u"version")      ? &declaration->version
                             : StartsWithNoCase(p, u"encoding")   ? &declaration->encoding
                             : StartsWithNoCase(p, u"standalone") ? &declaration->standalone
                                                                  : nullptr;
    if (target == nullptr) {
      while (p < end && *p != u'>' && !IsSpace(*p)) ++p;
      continue;
    }
    if (!ReadDeclarationPart(*target)) return unfinished();
  }
}

bool WideXmlReader::ReadDeclarationPart(std::u16string& target) {
  target.clear();
  ReadName();
  SkipSpace();
  if (p == end || *p != u'=') return false;
  ++p;
  SkipSpace();
  if (p == end) return false;
  if (*p == u'"' || *p == u'\'') {
    // Decoded; without its closing quote the value is the rest of the text.
    const char16_t quote = *p++;
    const char16_t* valueStart = p;
    SkipTo(quote);
    DecodeInto(target, valueStart, p);
    if (p < end) ++p;
    return true;
  }
  // Unquoted: kept as it stands up to whitespace, '/' or '>'; a quote ends the document.
  const char16_t* valueStart = p;
  while (p < end && !IsSpace(*p) && *p != u'/' && *p != u'>') {
    if (*p == u'"' || *p == u'\'') {
      target.assign(valueStart, p);
      return false;
    }
    ++p;
  }
  target.assign(valueStart, p);
  return true;
}

WideXmlErrorId WideXmlReader::ReadUnknown(WideXmlNode* parent) {
  const char16_t* start = p;
  ++p;  // '<'
  const char16_t* contentStart = p;
  SkipTo(u'>');
  if (p == end) {
    if (parent != &document) {
      errorAt = start;
      return WideXmlErrorId::ParsingUnknown;
    }
    // At the top level the node takes the rest of the text, which ends the document.
    NewNode<WideXmlUnknown>(
        parent, std::u16string_view(contentStart, static_cast<std::size_t>(end - contentStart)));
    return WideXmlErrorId::None;
  }
  NewNode<WideXmlUnknown>(
      parent, std::u16string_view(contentStart, static_cast<std::size_t>(p - contentStart)));
  ++p;
  return WideXmlErrorId::None;
}

WideXmlErrorId WideXmlReader::ReadText(WideXmlNode* parent) {
  const char16_t* start = p;
  SkipTo(u'<');
  if (p == end) {
    errorAt = p;
    return WideXmlErrorId::ReadingElementValue;
  }
  // The text is decoded straight behind its node into room for the raw region (the long form
  // of the length when the region could need it), and the arena takes back what is left over.
  const std::size_t raw = static_cast<std::size_t>(p - start);
  const bool longForm = raw >= WideXmlNode::kLongValue;
  const std::size_t units = WideXmlNode::DataUnits(raw, 0);
  void* memory = document.arena.Allocate(sizeof(WideXmlText) + units * sizeof(char16_t), alignof(WideXmlText));
  WideXmlText* text = new (memory) WideXmlText();
  text->flags |= WideXmlNode::kInArena;
  char16_t* const block = reinterpret_cast<char16_t*>(static_cast<char*>(memory) + sizeof(WideXmlText));
  char16_t* const valueAt = block + (longForm ? 2 : 0);
  char16_t* const stop = DecodeCondensedTo(valueAt, start, p);
  *stop = u'\0';
  const std::size_t length = static_cast<std::size_t>(stop - valueAt);
  if (longForm) {
    block[0] = static_cast<char16_t>(length & 0xFFFF);
    block[1] = static_cast<char16_t>((length >> 16) & 0xFFFF);
    text->valueLength = WideXmlNode::kLongValue;
  } else {
    text->valueLength = static_cast<std::uint16_t>(length);
  }
  text->data.Set(block);
  document.arena.Shrink(memory, static_cast<std::size_t>(reinterpret_cast<char*>(stop + 1) - static_cast<char*>(memory)));
  Link(parent, text);
  return WideXmlErrorId::None;
}

WideXmlErrorId WideXmlReader::ReadEndTag(WideXmlNode*& current) {
  const char16_t* start = p;
  p += 2;  // "</"
  // The open element's name was read as a name, so when the text here starts with it and no
  // name character follows, reading a name would give exactly that name: the common case is
  // settled by one comparison of the units instead of a scan by character class.
  const WideXmlView open = current->Value();
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (!open.empty() && left >= open.size() &&
      std::memcmp(p, open.data(), open.size() * sizeof(char16_t)) == 0 &&
      (left == open.size() || !IsNameChar(p[open.size()]))) {
    p += open.size();
  } else {
    const std::u16string_view name = ReadName();
    if (name.empty()) {
      errorAt = p;
      return WideXmlErrorId::FailedToReadElementName;
    }
    if (name != open) {
      errorAt = start;
      return WideXmlErrorId::ReadingEndTag;
    }
  }
  SkipSpace();
  if (p == end || *p != u'>') {
    errorAt = p;
    return WideXmlErrorId::ReadingEndTag;
  }
  ++p;
  current = current->Parent();
  return WideXmlErrorId::None;
}

WideXmlParseResult WideXmlDocument::Parse(std::u16string_view text) {
  Clear();
  // No node of the arena is left (see its invariant). A document needs about as many bytes
  // of nodes and records as its text has characters, so the first block is sized from it.
  standIn = nullptr;
  arena.Release(text.size());
  // The text ends at its first 0, as a terminated wide string would.
  text = text.substr(0, LengthBeforeZero(text));
  try {
    MakeStandIn();
    result = WideXmlReader(*this, text).Read();
  } catch (const std::bad_alloc&) {
    result = WideXmlParseResult{WideXmlErrorId::OutOfMemory, 0, 0};
  }
  if (!result.Succeeded()) Clear();
  return result;
}

WideXmlParseResult WideXmlDocument::Parse(const char16_t* text) {
  if (text == nullptr) return Parse(std::u16string_view{});
  return Parse(std::u16string_view(text));
}
