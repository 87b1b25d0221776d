/*
 * Writes a random document by walking an explicit stack of open elements: each pass of the main
 * loop either spends one child of the innermost element or writes its end tag. The helpers for
 * names, words, whitespace and tags draw from the caller's random engine, and the tag writers
 * append straight to the shared output. The text therefore depends on the order and number of
 * draws, and adding or moving one changes what follows for the same seed.
 */
#include "RandomXml.h"

#include <set>
#include <vector>

namespace xmltest {
namespace {

class Generator {
 public:
  Generator(std::mt19937& random, const RandomXmlOptions& options) : random(random), options(options) {}

  std::u16string Document() {
    std::u16string out;
    if (Chance(3)) out.append(Whitespace());
    // Open elements as an explicit stack of names and remaining child counts.
    struct Open {
      std::u16string name;
      int remaining;
    };
    std::vector<Open> stack;
    // The braces evaluate left to right, so the start tag is written before the child count is
    // drawn. The root is never written as an empty-element tag.
    stack.push_back({OpenElement(out), Below(options.maxChildren + 1)});
    // Two texts in a row would be read back as one node, so a text is only written when the
    // previous item was something else.
    bool lastWasText = false;
    while (!stack.empty()) {
      Open& top = stack.back();
      if (top.remaining == 0) {
        out.append(u"</").append(top.name).append(Chance(5) ? u" >" : u">");
        stack.pop_back();
        lastWasText = false;
        if (Chance(3)) out.append(Whitespace());
        continue;
      }
      // Counted before the push below, which can reallocate the stack and leave `top` dangling.
      --top.remaining;
      const int kind = Below(10);
      // At full depth, kinds 0-3 fall through to text. Kinds below 8 that may not write a text,
      // because one was just written, fall through to a comment.
      if (kind < 4 && static_cast<int>(stack.size()) < options.maxDepth) {
        // Three in five of these stay open: 1/5 + 4/5 * 1/2.
        if (Chance(5) || !Chance(2)) {
          stack.push_back({OpenElement(out), Below(options.maxChildren + 1)});
        } else {
          EmptyElement(out);
        }
        lastWasText = false;
      } else if (kind < 8 && !lastWasText) {
        out.append(Text());
        lastWasText = true;
      } else if (kind < 9) {
        out.append(u"<!--").append(Words(u"", 3)).append(u"-->");
        lastWasText = false;
      } else {
        // maxDepth does not bound this branch: with a limit of 5, an empty element can lie at
        // level 6.
        EmptyElement(out);
        lastWasText = false;
      }
    }
    if (Chance(3)) out.append(Whitespace());
    return out;
  }

 private:
  // Gives 0 to bound - 1, so bound must be at least 1. The distribution's algorithm is left to the
  // standard library, so a seed repeats its documents only with the same one.
  int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }
  bool Chance(int oneIn) { return Below(oneIn) == 0; }

  std::u16string Name() {
    static constexpr char16_t kStart[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static constexpr char16_t kRest[] =
        u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789-.";
    // Half the byte size is the number of code units; the 1 taken off keeps the terminating zero
    // from being drawn.
    std::u16string name(1, kStart[Below(sizeof kStart / 2 - 1)]);
    const int length = Below(8);
    for (int i = 0; i < length; ++i) name.push_back(kRest[Below(sizeof kRest / 2 - 1)]);
    return name;
  }

  std::u16string Whitespace() {
    static constexpr char16_t kSpaces[] = u" \t\r\n";
    std::u16string out;
    const int length = 1 + Below(4);
    for (int i = 0; i < length; ++i) out.push_back(kSpaces[Below(4)]);
    return out;
  }

  // A character of a value: printable ASCII other than the markup characters, or a wide one.
  char16_t PlainCharacter() {
    // The upper range ends at 0xD6FF, below the surrogates that start at 0xD800, so no unpaired
    // half can appear.
    if (options.wideCharacters && Chance(6)) {
      return Chance(2) ? static_cast<char16_t>(0x80 + Below(0x80))
                       : static_cast<char16_t>(0x100 + Below(0xD700 - 0x100));
    }
    static constexpr char16_t kPlain[] =
        u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%()*+,-./:;=?@[]^_`{|}~";
    return kPlain[Below(sizeof kPlain / 2 - 1)];
  }

  // Words of plain characters and named entities, separated by `separator` or whitespace.
  std::u16string Words(std::u16string_view separator, int maxWords) {
    static constexpr std::u16string_view kEntities[] = {u"&amp;", u"&lt;", u"&gt;", u"&quot;",
                                                        u"&apos;"};
    std::u16string out;
    const int words = 1 + Below(maxWords);
    for (int w = 0; w < words; ++w) {
      // An empty separator marks comment text: words are joined by one blank and no entities are
      // mixed in.
      if (w > 0) out.append(separator.empty() ? std::u16string(u" ") : std::u16string(separator));
      const int length = 1 + Below(6);
      for (int i = 0; i < length; ++i) {
        if (!separator.empty() && Chance(8)) {
          out.append(kEntities[Below(5)]);
        } else {
          out.push_back(PlainCharacter());
        }
      }
    }
    // Comments keep '-' away from their end and never hold "--".
    for (std::size_t at = out.find(u'-'); at != std::u16string::npos; at = out.find(u'-', at)) {
      // This also changes '-' in texts and attribute values, which come from the same function.
      out[at] = u'+';
    }
    return out;
  }

  std::u16string Text() {
    std::u16string out;
    if (Chance(2)) out.append(Whitespace());
    // The longer separator gives the readers an inner run of whitespace to condense.
    out.append(Words(Chance(2) ? u" " : u" \r\n\t ", 4));
    if (Chance(2)) out.append(Whitespace());
    return out;
  }

  std::u16string OpenStart(std::u16string& out) {
    std::u16string name = Name();
    out.push_back(u'<');
    out.append(name);
    std::set<std::u16string> used;
    const int attributes = Below(options.maxAttributes + 1);
    for (int i = 0; i < attributes; ++i) {
      std::u16string attributeName = Name();
      // A repeated name would make the document malformed, so it is dropped and the element ends
      // up with fewer attributes than drawn.
      if (!used.insert(attributeName).second) continue;
      out.append(Chance(4) ? u"  " : u" ").append(attributeName).append(Chance(6) ? u" = " : u"=");
      const bool single = Chance(3);
      std::u16string value = Words(u" ", 3);
      if (Chance(4)) value.clear();
      // The value must not end where its quote is.
      for (char16_t& ch : value) {
        if (ch == (single ? u'\'' : u'"')) ch = u'x';
      }
      out.push_back(single ? u'\'' : u'"');
      out.append(value);
      out.push_back(single ? u'\'' : u'"');
    }
    return name;
  }

  std::u16string OpenElement(std::u16string& out) {
    std::u16string name = OpenStart(out);
    out.push_back(u'>');
    return name;
  }

  void EmptyElement(std::u16string& out) {
    OpenStart(out);
    out.append(Chance(2) ? u"/>" : u" />");
  }

  std::mt19937& random;
  const RandomXmlOptions& options;
};

}  // namespace

// The engine is advanced in place, so successive calls with it give different documents.
std::u16string RandomDocumentText(std::mt19937& random, const RandomXmlOptions& options) {
  return Generator(random, options).Document();
}

}  // namespace xmltest
