#include "RegistrarParser.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/HexDigits.h"

namespace registrar {
namespace {

// ---------------------------------------------------------------------------------------------
// Character classes of the code units below 128; every code unit from 128 up is a name character.
//   kSpace  separates tokens (blank, tab, CR, LF, VT, FF)
//   kPunct  ends a bare name: '=', '\'', '{', '}'
//   kHex    hexadecimal digit
enum : std::uint8_t { kSpace = 1, kPunct = 2, kHex = 4 };

constexpr std::uint8_t ClassOf(char16_t c) {
  if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f') return kSpace;
  if (c == u'=' || c == u'\'' || c == u'{' || c == u'}') return kPunct;
  if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')) return kHex;
  return 0;
}

struct ClassTable {
  std::uint8_t flags[128];
  constexpr ClassTable() : flags() {
    for (int c = 0; c < 128; ++c) flags[c] = ClassOf(static_cast<char16_t>(c));
  }
};
constexpr ClassTable kClasses;

bool Is(char16_t c, std::uint8_t flag) { return c < 128 && (kClasses.flags[c] & flag) != 0; }

char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// ---------------------------------------------------------------------------------------------
// Replacement. The script is expanded first (as the registrar always did): %NAME% becomes the
// replacement value with its quotes doubled, %% becomes %. `origin[i]` is the offset in the
// original script of expanded code unit i, so errors are reported where the author wrote them.
struct ExpandedScript {
  std::u16string text;
  std::vector<std::size_t> origin;  // one more entry than text: the end
};

struct ParseError {
  RegistrarStatus status;
  std::size_t offset;  // in the original script
  std::u16string description;
};

std::optional<ParseError> Expand(std::u16string_view script, const std::vector<RegistrarReplacement>& replacements,
                                 ExpandedScript& out) {
  out.text.reserve(script.size());
  out.origin.reserve(script.size() + 1);
  std::size_t i = 0;
  while (i < script.size()) {
    const char16_t c = script[i];
    if (c != u'%') {
      out.text.push_back(c);
      out.origin.push_back(i);
      ++i;
      continue;
    }
    const std::size_t close = script.find(u'%', i + 1);
    if (close == std::u16string_view::npos)
      return ParseError{RegistrarStatus::UnexpectedEnd, i, u"unterminated replacement"};
    const std::u16string_view name = script.substr(i + 1, close - i - 1);
    if (name.empty()) {
      out.text.push_back(u'%');
      out.origin.push_back(i);
      i = close + 1;
      continue;
    }
    const RegistrarReplacement* found = nullptr;
    for (const RegistrarReplacement& r : replacements)
      if (EqualsNoCase(r.name, name)) found = &r;
    if (found == nullptr)
      return ParseError{RegistrarStatus::UnknownReplacement, i, u"unknown replacement %" + std::u16string(name) + u"%"};
    for (char16_t v : found->value) {
      out.text.push_back(v);
      out.origin.push_back(i);
      if (v == u'\'') {
        out.text.push_back(v);
        out.origin.push_back(i);
      }
    }
    i = close + 1;
  }
  out.origin.push_back(script.size());
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Tokens.
enum class TokenKind { End, OpenBrace, CloseBrace, Equals, Quoted, Word };

struct Token {
  TokenKind kind = TokenKind::End;
  std::u16string text;     // the name or the quoted text (quotes undoubled)
  std::size_t offset = 0;  // in the expanded script
};

class Lexer {
 public:
  explicit Lexer(const std::u16string& text) : text_(text) {
    if (!text_.empty() && text_[0] == u'\xFEFF') position_ = 1;
  }

  // The next token, or an error for an unterminated quoted string.
  std::optional<ParseError> Next(Token& token, const ExpandedScript& expanded) {
    SkipSpace();
    token = Token{};
    token.offset = position_;
    if (position_ >= text_.size()) return std::nullopt;
    const char16_t c = text_[position_];
    if (c == u'=') {
      token.kind = TokenKind::Equals;
      ++position_;
      return std::nullopt;
    }
    if (c == u'\'') return ReadQuoted(token, expanded);
    if (c == u'}') {
      token.kind = TokenKind::CloseBrace;
      ++position_;
      return std::nullopt;
    }
    if (c == u'{') {
      if (const std::size_t end = BracedNameEnd(); end != 0) {
        token.kind = TokenKind::Word;
        token.text = text_.substr(position_, end - position_);
        position_ = end;
        return std::nullopt;
      }
      token.kind = TokenKind::OpenBrace;
      ++position_;
      return std::nullopt;
    }
    token.kind = TokenKind::Word;
    const std::size_t start = position_;
    while (position_ < text_.size() && !Is(text_[position_], kSpace | kPunct)) ++position_;
    token.text = text_.substr(start, position_ - start);
    return std::nullopt;
  }

 private:
  void SkipSpace() {
    while (position_ < text_.size() && Is(text_[position_], kSpace)) ++position_;
  }

  // A '{' starts a bare name such as {18f2be0f-...} when a '}' closes it before any blank,
  // quote, '=' or other brace; otherwise it opens a block. Returns the end of the name or 0.
  std::size_t BracedNameEnd() const {
    for (std::size_t i = position_ + 1; i < text_.size(); ++i) {
      const char16_t c = text_[i];
      if (c == u'}') return i == position_ + 1 ? 0 : i + 1;
      if (Is(c, kSpace | kPunct)) return 0;
    }
    return 0;
  }

  std::optional<ParseError> ReadQuoted(Token& token, const ExpandedScript& expanded) {
    token.kind = TokenKind::Quoted;
    std::size_t i = position_ + 1;
    while (true) {
      if (i >= text_.size())
        return ParseError{RegistrarStatus::UnexpectedEnd, expanded.origin[token.offset], u"unterminated quoted string"};
      if (text_[i] == u'\'') {
        if (i + 1 < text_.size() && text_[i + 1] == u'\'') {
          token.text.push_back(u'\'');
          i += 2;
          continue;
        }
        position_ = i + 1;
        return std::nullopt;
      }
      token.text.push_back(text_[i]);
      ++i;
    }
  }

  const std::u16string& text_;
  std::size_t position_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Values.

void AppendUtf16(std::vector<BYTE>& bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
}

// s: the text and its terminator, as REG_SZ is stored.
ValueData StringValue(std::u16string_view text) {
  ValueData value{REG_SZ, {}};
  AppendUtf16(value.bytes, text);
  AppendUtf16(value.bytes, std::u16string_view(u"\0", 1));
  return value;
}

// d: decimal, or hexadecimal after &H; 32 bits, little-endian.
std::optional<ValueData> NumberValue(std::u16string_view text) {
  std::uint64_t number = 0;
  bool hex = false;
  if (text.size() >= 2 && text[0] == u'&' && (text[1] == u'H' || text[1] == u'h')) {
    hex = true;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  for (char16_t c : text) {
    if (hex) {
      if (!Is(c, kHex)) return std::nullopt;
      number = number * 16 + static_cast<std::uint64_t>(HexDigitValue(c));
    } else {
      if (c < u'0' || c > u'9') return std::nullopt;
      number = number * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (number > 0xFFFFFFFFu) return std::nullopt;
  }
  const DWORD dword = static_cast<DWORD>(number);
  ValueData value{REG_DWORD, {}};
  for (int shift = 0; shift < 32; shift += 8) value.bytes.push_back(static_cast<BYTE>((dword >> shift) & 0xFF));
  return value;
}

// b: pairs of hexadecimal digits.
std::optional<ValueData> BinaryValue(std::u16string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  ValueData value{REG_BINARY, {}};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (!Is(text[i], kHex) || !Is(text[i + 1], kHex)) return std::nullopt;
    value.bytes.push_back(static_cast<BYTE>(HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1])));
  }
  return value;
}

// m: strings separated by the two characters \0; each stored with its terminator, then the
// terminator of the list. An empty text is the empty list.
ValueData MultiStringValue(std::u16string_view text) {
  ValueData value{REG_MULTI_SZ, {}};
  const std::u16string_view separator = u"\\0";
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    const std::u16string_view item = text.substr(0, at);
    AppendUtf16(value.bytes, item);
    AppendUtf16(value.bytes, std::u16string_view(u"\0", 1));
    if (at == std::u16string_view::npos) break;
    text.remove_prefix(at + separator.size());
  }
  AppendUtf16(value.bytes, std::u16string_view(u"\0", 1));
  return value;
}

// ---------------------------------------------------------------------------------------------
// The grammar.

struct RootName {
  std::u16string_view shortName;
  std::u16string_view longName;
  HKEY key;
};

HKEY RootFromName(std::u16string_view name) {
  const RootName roots[] = {
      {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {u"HKU", u"HKEY_USERS", HKEY_USERS},
      {u"HKCC", u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
  };
  for (const RootName& root : roots)
    if (EqualsNoCase(name, root.shortName) || EqualsNoCase(name, root.longName)) return root.key;
  return nullptr;
}

class Parser {
 public:
  Parser(const ExpandedScript& expanded) : expanded_(expanded), lexer_(expanded.text) {}

  std::optional<ParseError> ParseAll(ParsedScript& parsed) {
    if (auto error = Advance()) return error;
    while (current_.kind != TokenKind::End) {
      if (current_.kind != TokenKind::Word) return Error(RegistrarStatus::UnknownRoot, u"expected a root key name");
      RootTree tree;
      tree.root = RootFromName(current_.text);
      if (tree.root == nullptr) return Error(RegistrarStatus::UnknownRoot, u"unknown root key " + current_.text);
      if (auto error = Advance()) return error;
      if (current_.kind != TokenKind::OpenBrace)
        return Error(RegistrarStatus::ExpectedOpenBrace, u"expected { after the root key name");
      if (auto error = Advance()) return error;
      if (auto error = ParseEntries(tree.entries, 1, /*underRoot=*/true)) return error;
      parsed.trees.push_back(std::move(tree));
    }
    return std::nullopt;
  }

 private:
  std::optional<ParseError> Advance() { return lexer_.Next(current_, expanded_); }

  ParseError Error(RegistrarStatus status, std::u16string description) const {
    return ParseError{status, expanded_.origin[current_.offset], std::move(description)};
  }

  bool IsKeyword(std::u16string_view keyword) const {
    return current_.kind == TokenKind::Word && EqualsNoCase(current_.text, keyword);
  }

  // Entries up to and including the closing brace of the block opened before.
  std::optional<ParseError> ParseEntries(std::vector<Entry>& entries, std::size_t depth, bool underRoot) {
    if (depth > kMaxDepth) return Error(RegistrarStatus::TooDeep, u"keys nested too deeply");
    while (true) {
      if (current_.kind == TokenKind::End) return Error(RegistrarStatus::UnexpectedEnd, u"missing }");
      if (current_.kind == TokenKind::CloseBrace) return Advance();
      Entry entry;
      if (auto error = ParseEntry(entry, depth, underRoot)) return error;
      entries.push_back(std::move(entry));
    }
  }

  std::optional<ParseError> ParseEntry(Entry& entry, std::size_t depth, bool underRoot) {
    bool haveModifier = false;
    if (IsKeyword(u"NoRemove")) {
      entry.noRemove = true;
      haveModifier = true;
      if (auto error = Advance()) return error;
    } else if (IsKeyword(u"ForceRemove")) {
      entry.forceRemove = true;
      haveModifier = true;
      if (auto error = Advance()) return error;
    }
    if (IsKeyword(u"NoRemove") || IsKeyword(u"ForceRemove"))
      return Error(RegistrarStatus::MisplacedModifier, u"only one of NoRemove and ForceRemove");
    if (IsKeyword(u"Delete")) {
      if (haveModifier) return Error(RegistrarStatus::MisplacedModifier, u"Delete takes no modifier");
      entry.kind = EntryKind::DeleteKey;
      if (auto error = Advance()) return error;
      return ParseName(entry, /*allowEmpty=*/false);
    }
    if (IsKeyword(u"val")) {
      if (underRoot) return Error(RegistrarStatus::MisplacedValue, u"a value needs a key");
      if (entry.forceRemove) return Error(RegistrarStatus::MisplacedModifier, u"ForceRemove applies to keys");
      entry.kind = EntryKind::Value;
      if (auto error = Advance()) return error;
      if (auto error = ParseName(entry, /*allowEmpty=*/true)) return error;
      if (current_.kind != TokenKind::Equals) return Error(RegistrarStatus::ExpectedEquals, u"expected = after the value name");
      if (auto error = Advance()) return error;
      return ParseValue(entry);
    }
    entry.kind = EntryKind::Key;
    if (auto error = ParseName(entry, /*allowEmpty=*/false)) return error;
    if (current_.kind == TokenKind::Equals) {
      if (auto error = Advance()) return error;
      if (auto error = ParseValue(entry)) return error;
    }
    if (current_.kind == TokenKind::OpenBrace) {
      if (auto error = Advance()) return error;
      return ParseEntries(entry.children, depth + 1, /*underRoot=*/false);
    }
    return std::nullopt;
  }

  std::optional<ParseError> ParseName(Entry& entry, bool allowEmpty) {
    if (current_.kind != TokenKind::Word && current_.kind != TokenKind::Quoted) {
      if (current_.kind == TokenKind::End) return Error(RegistrarStatus::UnexpectedEnd, u"expected a name");
      return Error(RegistrarStatus::ExpectedName, u"expected a name");
    }
    if (current_.text.empty() && !allowEmpty) return Error(RegistrarStatus::EmptyName, u"a key name cannot be empty");
    entry.name = current_.text;
    return Advance();
  }

  std::optional<ParseError> ParseValue(Entry& entry) {
    if (current_.kind != TokenKind::Word || current_.text.size() != 1)
      return Error(current_.kind == TokenKind::End ? RegistrarStatus::UnexpectedEnd : RegistrarStatus::ExpectedType,
                   u"expected a value type: s, d, b or m");
    const char16_t type = FoldCase(current_.text[0]);
    if (type != u'S' && type != u'D' && type != u'B' && type != u'M')
      return Error(RegistrarStatus::ExpectedType, u"expected a value type: s, d, b or m");
    if (auto error = Advance()) return error;
    if (current_.kind != TokenKind::Quoted)
      return Error(current_.kind == TokenKind::End ? RegistrarStatus::UnexpectedEnd
                                                   : RegistrarStatus::ExpectedQuotedData,
                   u"expected the value data in single quotes");
    const std::u16string& data = current_.text;
    std::optional<ValueData> value;
    switch (type) {
      case u'S':
        value = StringValue(data);
        break;
      case u'D':
        value = NumberValue(data);
        if (!value) return Error(RegistrarStatus::BadNumber, u"d data is a 32-bit decimal or &H hexadecimal number");
        break;
      case u'B':
        value = BinaryValue(data);
        if (!value) return Error(RegistrarStatus::BadBinary, u"b data is pairs of hexadecimal digits");
        break;
      default:
        value = MultiStringValue(data);
        break;
    }
    entry.hasValue = true;
    entry.value = std::move(*value);
    return Advance();
  }

  const ExpandedScript& expanded_;
  Lexer lexer_;
  Token current_;
};

RegistrarParseResult ResultAt(std::u16string_view script, const ParseError& error) {
  RegistrarParseResult result;
  result.status = error.status;
  result.offset = error.offset;
  result.description = error.description;
  for (std::size_t i = 0; i < error.offset && i < script.size(); ++i) {
    if (script[i] == u'\n') {
      ++result.line;
      result.column = 1;
    } else {
      ++result.column;
    }
  }
  return result;
}

}  // namespace

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

RegistrarParseResult ParseScript(std::u16string_view script, const std::vector<RegistrarReplacement>& replacements,
                                 ParsedScript& parsed) {
  parsed.trees.clear();
  ExpandedScript expanded;
  if (auto error = Expand(script, replacements, expanded)) return ResultAt(script, *error);
  Parser parser(expanded);
  if (auto error = parser.ParseAll(parsed)) {
    parsed.trees.clear();
    return ResultAt(script, *error);
  }
  return RegistrarParseResult{};
}

}  // namespace registrar
