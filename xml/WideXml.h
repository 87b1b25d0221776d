#pragma once
// The wide-character XML parser and printer under the document wrappers.
//
// A document owns a tree of nodes linked by parent, first child and previous/next sibling
// links. Every name, value, text and comment is UTF-16. All tree
// walks (parse, print, copy, destroy) are loops over these links with an explicit cursor, so
// the depth of a document costs heap, never stack.
//
// Node types, by number (the wrappers use the numbers):
//   0 document, 1 element, 2 comment, 3 unknown (anything in angle brackets that is none of
//   the others), 4 text, 5 declaration.
//
// Ownership: a node owns its children. InsertEndChild inserts a deep copy; LinkEndChild
// takes the given node over (detaching it from its previous parent first). RemoveChild
// deletes the child and its subtree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class WideXmlNodeType : int {
  Document = 0,
  Element = 1,
  Comment = 2,
  Unknown = 3,
  Text = 4,
  Declaration = 5,
};

// The error state of a parse or file operation. Ids and texts:
//   0 "No error"                     7 "Error reading Attributes."
//   1 "Error"                        8 "Error: empty tag."
//   2 "Failed to open file"          9 "Error reading end tag."
//   3 "Memory allocation failed."   10 "Error parsing Unknown."
//   4 "Error parsing Element."      11 "Error parsing Comment."
//   5 "Failed to read Element name" 12 "Error parsing Declaration."
//   6 "Error reading Element value." 13 "Error document empty."
// Which malformed input gives which id is tabled beside the reader (WideXmlReader.cpp).
enum class WideXmlErrorId : int {
  None = 0,
  Error = 1,
  OpeningFile = 2,
  OutOfMemory = 3,
  ParsingElement = 4,
  FailedToReadElementName = 5,
  ReadingElementValue = 6,
  ReadingAttributes = 7,
  ParsingEmpty = 8,
  ReadingEndTag = 9,
  ParsingUnknown = 10,
  ParsingComment = 11,
  ParsingDeclaration = 12,
  DocumentEmpty = 13,
};

// The fixed text of an error id ("No error" ... "Error document empty.").
const char16_t* WideXmlErrorText(WideXmlErrorId id);

// The outcome of a parse: the id, its text and where reading failed (row and column from 1,
// counted in UTF-16 code units, LF ending a row; both 0 when there is no error or no position).
struct WideXmlParseResult {
  WideXmlErrorId id = WideXmlErrorId::None;
  int row = 0;
  int column = 0;

  bool Succeeded() const { return id == WideXmlErrorId::None; }
  const char16_t* Text() const { return WideXmlErrorText(id); }
};

// The wide whitespace test: 0x09-0x0D, 0x20, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool IsWideXmlSpace(char16_t ch);

// Memory for the nodes a document reads: blocks taken from the heap and handed out in order,
// given back only all at once (when the document is cleared for a new parse, or destroyed).
// Nodes built by hand live on the heap as usual.
class WideXmlArena {
 public:
  WideXmlArena() = default;
  WideXmlArena(const WideXmlArena&) = delete;
  WideXmlArena& operator=(const WideXmlArena&) = delete;
  ~WideXmlArena() { Release(); }

  // Memory for `size` bytes at a multiple of `alignment` (a power of two up to that of any
  // object); throws std::bad_alloc.
  void* Allocate(std::size_t size, std::size_t alignment);
  // Gives back the end of the latest allocation, which started at `memory`, beyond its first
  // `size` bytes.
  void Shrink(void* memory, std::size_t size);
  // Gives every block back; the next block is `firstBlockSize` bytes (clamped to 512 B .. 64 KiB),
  // so that a small document does not hold a large block.
  void Release(std::size_t firstBlockSize = kMinimumBlockSize);

  static constexpr std::size_t kMinimumBlockSize = 512;
  static constexpr std::size_t kMaximumBlockSize = 64 * 1024;

 private:
  struct Block {
    Block* next;
  };
  Block* blocks = nullptr;
  char* cursor = nullptr;
  char* limit = nullptr;
  std::size_t nextBlockSize = kMinimumBlockSize;
};

// A node's value as the tree holds it: a view that is also a terminated string (c_str), valid
// until the node's value or attributes change or the node is deleted; it converts to
// std::u16string where a copy is wanted.
class WideXmlView : public std::u16string_view {
 public:
  // `terminated` ends at its first 0.
  WideXmlView(const char16_t* terminated) : std::u16string_view(terminated) {}  // NOLINT: a literal stands for a value
  const char16_t* c_str() const { return data(); }
  operator std::u16string() const { return std::u16string(data(), size()); }  // NOLINT: copies as the string did

 private:
  friend class WideXmlNode;
  // `text` must be followed by a 0.
  WideXmlView(const char16_t* text, std::size_t length) : std::u16string_view(text, length) {}
};

class WideXmlDocument;
class WideXmlElement;
class WideXmlComment;
class WideXmlUnknown;
class WideXmlText;
class WideXmlDeclaration;

// A link from one node to a node or a data block: the distance from the link itself in 4-byte
// units (0: none), so that a tree costs 4 bytes per link instead of 8. A target further away
// than a 32-bit distance reaches (in another heap, or a document on the stack) is kept in a
// table beside the tree, and the link holds the mark kFar.
class WideXmlLink {
 public:
  WideXmlLink() = default;
  WideXmlLink(const WideXmlLink&) = delete;
  WideXmlLink& operator=(const WideXmlLink&) = delete;
  ~WideXmlLink() {
    if (distance == kFar) ForgetFar();
  }

  bool IsFar() const { return distance == kFar; }

  void* Get() const {
    if (distance == 0) return nullptr;
    if (distance == kFar) [[unlikely]] return GetFar();
    return const_cast<char*>(reinterpret_cast<const char*>(this)) + static_cast<std::ptrdiff_t>(distance) * 4;
  }
  // Makes sure that Set(target) will not allocate: a far target gets its table entry now (the
  // link keeps pointing where it did). Throws std::bad_alloc; the link is unchanged then.
  void Prepare(const void* target) {
    if (target != nullptr && distance != kFar && !Near(target)) MakeFar();
  }
  // Points the link at `target` (null: nowhere). Allocates only for a far target that was not
  // prepared (then it may throw std::bad_alloc, leaving the link unchanged).
  void Set(const void* target) {
    if (distance == kFar) [[unlikely]] {
      SetFar(target);
      return;
    }
    if (target == nullptr) {
      distance = 0;
      return;
    }
    if (Near(target)) [[likely]] {
      distance = static_cast<std::int32_t>((reinterpret_cast<const char*>(target) -
                                            reinterpret_cast<const char*>(this)) / 4);
      return;
    }
    MakeFar();
    SetFar(target);
  }

 private:
  static constexpr std::int32_t kFar = INT32_MIN;
  bool Near(const void* target) const {
    // In 64 bits, where a 32-bit build's distances always fit.
    const std::int64_t bytes = reinterpret_cast<const char*>(target) - reinterpret_cast<const char*>(this);
    return bytes % 4 == 0 && bytes != 0 && bytes / 4 > kFar && bytes / 4 <= INT32_MAX;
  }
  void* GetFar() const;
  void MakeFar();
  void SetFar(const void* target);
  void ForgetFar() noexcept;

  std::int32_t distance = 0;
};

// Node memory: 24 bytes on every platform (the kinds add nothing but a declaration's parts),
// followed by the node's data where the reader put it there (otherwise the data lies in a
// block of its own):
//   | offset | size | field                                                             |
//   |--------|------|-------------------------------------------------------------------|
//   | 0      | 1    | kind: the WideXmlNodeType (0xFF: a document's stand-in)           |
//   | 1      | 1    | flags: 1 in a document's arena, 2 owns its data block, 4 the data |
//   |        |      | holds attributes                                                  |
//   | 2      | 2    | value length; 0xFFFF: the length opens the data block             |
//   | 4      | 4    | link to the data block                                            |
//   | 8      | 4    | link to the parent                                                |
//   | 12     | 4    | link to the first child                                           |
//   | 16     | 4    | link to the previous sibling (the first child's: the last child)  |
//   | 20     | 4    | link to the next sibling                                          |
// The data block, in UTF-16 units:
//   | units | meaning                                                          |
//   |-------|------------------------------------------------------------------|
//   | 2     | the value's length, low 16 bits then high; only when the length  |
//   |       | field of the node holds 0xFFFF                                   |
//   | n     | the value                                                        |
//   | 1     | 0                                                                |
//   | 2     | element with attributes only: their units a, low then high       |
//   | a     | the attribute records (format at WideXmlAttributeRange)          |
// A node with an empty value and no attributes has no block.
class WideXmlNode {
 public:
  WideXmlNode(const WideXmlNode&) = delete;
  WideXmlNode& operator=(const WideXmlNode&) = delete;
  // Deletes the whole subtree without recursion. A node still linked to a parent must be
  // removed through the parent (RemoveChild) instead.
  ~WideXmlNode();
  // `delete` on any node finds its kind and whether the memory belongs to a document's arena.
  static void operator delete(WideXmlNode* node, std::destroying_delete_t);
  static void* operator new(std::size_t size) { return ::operator new(size); }
  // For a constructor that throws inside `new`.
  static void operator delete(void* memory) { ::operator delete(memory); }
  // The reader's nodes, in memory of the arena.
  static void* operator new(std::size_t, void* memory) noexcept { return memory; }
  static void operator delete(void*, void*) noexcept {}

  // Deletes a node that is linked nowhere, wherever its memory came from.
  static void Destroy(WideXmlNode* node) { delete node; }

  WideXmlNodeType Type() const { return static_cast<WideXmlNodeType>(kind); }
  int TypeNumber() const { return kind; }

  // Element name, text content, comment text, unknown content, document file name;
  // empty for a declaration.
  WideXmlView Value() const;
  void SetValue(std::u16string_view text);

  WideXmlNode* Parent() const {
    WideXmlNode* const up = static_cast<WideXmlNode*>(parent.Get());
    if (up != nullptr && up->kind == kStandInKind) [[unlikely]] return up->StoodInFor();
    return up;
  }
  WideXmlNode* FirstChild() const { return static_cast<WideXmlNode*>(firstChild.Get()); }
  WideXmlNode* LastChild() const {
    const WideXmlNode* first = FirstChild();
    return first != nullptr ? first->Previous() : nullptr;
  }
  WideXmlNode* NextSibling() const { return static_cast<WideXmlNode*>(next.Get()); }
  bool HasChildren() const { return FirstChild() != nullptr; }

  // Lookups by value compare case-sensitively.
  WideXmlNode* FirstChild(std::u16string_view childValue) const;
  WideXmlNode* NextSibling(std::u16string_view siblingValue) const;
  // The child after `previousChild` (the first child when it is null), optionally the next
  // one with the given value.
  WideXmlNode* IterateChildren(const WideXmlNode* previousChild) const;
  WideXmlNode* IterateChildren(std::u16string_view childValue, const WideXmlNode* previousChild) const;
  WideXmlElement* FirstChildElement() const;
  WideXmlElement* FirstChildElement(std::u16string_view name) const;
  WideXmlElement* NextSiblingElement() const;
  WideXmlElement* NextSiblingElement(std::u16string_view name) const;

  // Deletes `child` and its subtree; false when it is not a child of this node.
  bool RemoveChild(WideXmlNode* child);
  // Appends a deep copy of `node`; the copy, or null when a document would become a child.
  WideXmlNode* InsertEndChild(const WideXmlNode& node);
  // Takes `node` over as the last child (detaching it from its parent first). Null when it is
  // this node or one of its ancestors (left where it is), or a document (deleted). Nodes read
  // by another document stay in that document's memory, so such a subtree is moved as a copy
  // (the original is removed): the result is then the copy.
  WideXmlNode* LinkEndChild(WideXmlNode* node);
  // Deletes every child.
  void Clear();

  // A deep copy of this node and its subtree, not linked anywhere.
  std::unique_ptr<WideXmlNode> Clone() const;

  // Appends the compact form (no whitespace added; a document stops after its first element).
  void PrintCompact(std::u16string& out) const;
  // Appends the indented form at `depth` (four blanks per level); with `encode` the values
  // are written with the output encoding (the file form), otherwise raw.
  void PrintIndented(std::u16string& out, int depth, bool encode) const;

  WideXmlDocument* ToDocument();
  WideXmlElement* ToElement();
  WideXmlText* ToText();
  WideXmlDeclaration* ToDeclaration();
  const WideXmlDocument* ToDocument() const;
  const WideXmlElement* ToElement() const;
  const WideXmlText* ToText() const;
  const WideXmlDeclaration* ToDeclaration() const;

 protected:
  explicit WideXmlNode(WideXmlNodeType nodeType) : kind(static_cast<std::uint8_t>(nodeType)) {}

  // The data block's units for a value of `valueLength` and `attributeUnits` of records.
  static std::size_t DataUnits(std::size_t valueLength, std::size_t attributeUnits);
  // Writes the data block to `block` (DataUnits long) and sets the length field and the
  // attribute flag; the caller links the block.
  void WriteData(char16_t* block, std::u16string_view text, std::u16string_view attributes);
  // Replaces the data by a block of its own holding `text` and `attributes` (either may view the
  // old data).
  void ReplaceData(std::u16string_view text, std::u16string_view attributes);
  // The attribute records (empty unless an element has attributes).
  std::u16string_view AttributeUnits() const;

 private:
  friend class WideXmlReader;
  enum Flag : std::uint8_t {
    kInArena = 1,       // the node's memory belongs to the arena of the document that read it
    kOwnsData = 2,      // the data block is a heap block of the node's own
    kHasAttributes = 4, // the data block holds attribute records after the value
  };
  static constexpr std::uint16_t kLongValue = 0xFFFF;
  // The kind of a document's stand-in (WideXml.cpp), never seen outside.
  static constexpr std::uint8_t kStandInKind = 0xFF;

  // The document a stand-in stands in for.
  WideXmlNode* StoodInFor() const;
  // What a child's parent link points to: this node, or the stand-in of a document that has one.
  WideXmlNode* ParentLinkTarget();

  // The previous sibling, the last one for the first child (only while linked).
  WideXmlNode* Previous() const { return static_cast<WideXmlNode*>(previous.Get()); }
  const char16_t* Data() const { return static_cast<const char16_t*>(data.Get()); }
  void AppendLinked(WideXmlNode* child);
  void Unlink(WideXmlNode* child);
  // Deletes every child and its subtree without relinking anything (so without allocating).
  void DestroyChildren() noexcept;
  // Whether deleting this childless node only gives its memory back to the arena: nothing of its
  // own on the heap, no far link.
  bool OnlyArenaMemory() const {
    return (flags & (kInArena | kOwnsData)) == kInArena && kind != static_cast<std::uint8_t>(WideXmlNodeType::Declaration) &&
           !data.IsFar() && !parent.IsFar() && !firstChild.IsFar() && !previous.IsFar() && !next.IsFar();
  }
  // The document at the top of this node's tree, or null.
  const WideXmlNode* TopDocument() const;
  bool SubtreeHasArenaNodes() const;
  // A copy of this node alone (value and own data, no children).
  std::unique_ptr<WideXmlNode> CloneShallow() const;

  std::uint8_t kind;  // the WideXmlNodeType
  std::uint8_t flags = 0;
  std::uint16_t valueLength = 0;  // kLongValue: the length opens the data block
  WideXmlLink data;
  WideXmlLink parent;
  WideXmlLink firstChild;
  WideXmlLink previous;
  WideXmlLink next;
};

// One attribute: views into its element's data, valid until the element's attributes or value
// change or the element is deleted.
struct WideXmlAttribute {
  std::u16string_view name;
  std::u16string_view value;
};

// An element keeps all its attributes in its data block, one record after the other:
//   | offset | size | meaning                                          |
//   |--------|------|--------------------------------------------------|
//   | 0      | 2    | name length n: low 16 bits, then high 16 bits    |
//   | 2      | 2    | value length v: low 16 bits, then high 16 bits   |
//   | 4      | n    | name                                             |
//   | 4 + n  | v    | value                                            |
// Names are unique within an element; order is document (or insertion) order.
class WideXmlAttributeRange {
 public:
  class Iterator {
   public:
    using value_type = WideXmlAttribute;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(const char16_t* record) : record(record) {}
    WideXmlAttribute operator*() const;
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return record == other.record; }

   private:
    const char16_t* record = nullptr;
  };

  explicit WideXmlAttributeRange(std::u16string_view buffer) : buffer(buffer) {}
  Iterator begin() const { return Iterator(buffer.data()); }
  Iterator end() const { return Iterator(buffer.data() + buffer.size()); }
  bool empty() const { return buffer.empty(); }

 private:
  std::u16string_view buffer;
};

class WideXmlElement final : public WideXmlNode {
 public:
  explicit WideXmlElement(std::u16string_view name);

  // The value of the attribute, or nothing when there is none of that name.
  std::optional<std::u16string_view> Attribute(std::u16string_view name) const;
  // Replaces the value of an attribute of that name (keeping its place), or appends one.
  void SetAttribute(std::u16string_view name, std::u16string_view attributeValue);
  bool RemoveAttribute(std::u16string_view name);
  WideXmlAttributeRange Attributes() const { return WideXmlAttributeRange(AttributeUnits()); }

  // Appends one record of the format above to `buffer`.
  static void AppendAttributeRecord(std::u16string& buffer, std::u16string_view name,
                                    std::u16string_view attributeValue);

 private:
  friend class WideXmlNode;
  friend class WideXmlReader;
  // For the reader: the data follows in the same memory, written by the reader.
  WideXmlElement() : WideXmlNode(WideXmlNodeType::Element) {}
  // Offset of the record named `name` in the records, or npos.
  std::size_t FindRecord(std::u16string_view name) const;
};

class WideXmlText final : public WideXmlNode {
 public:
  explicit WideXmlText(std::u16string_view text);

 private:
  friend class WideXmlReader;
  WideXmlText() : WideXmlNode(WideXmlNodeType::Text) {}
};

class WideXmlComment final : public WideXmlNode {
 public:
  explicit WideXmlComment(std::u16string_view text = {});
};

class WideXmlUnknown final : public WideXmlNode {
 public:
  explicit WideXmlUnknown(std::u16string_view content = {});
};

class WideXmlDeclaration final : public WideXmlNode {
 public:
  WideXmlDeclaration() : WideXmlNode(WideXmlNodeType::Declaration) {}
  WideXmlDeclaration(std::u16string_view version, std::u16string_view encoding,
                     std::u16string_view standalone);

  const std::u16string& Version() const { return version; }
  const std::u16string& Encoding() const { return encoding; }
  const std::u16string& Standalone() const { return standalone; }

 private:
  friend class WideXmlReader;
  std::u16string version;
  std::u16string encoding;
  std::u16string standalone;
};

class WideXmlDocument final : public WideXmlNode {
 public:
  WideXmlDocument() : WideXmlNode(WideXmlNodeType::Document) {}
  // The nodes go before the arena that may hold them.
  ~WideXmlDocument() { Clear(); }

  // Replaces the tree by the nodes read from `text` (read up to its end or its first 0).
  // On error the tree is left empty and the error state set.
  WideXmlParseResult Parse(std::u16string_view text);
  WideXmlParseResult Parse(const char16_t* text);

  // Loads a file (see WideXmlFile.cpp for the byte forms): false on error, with the error
  // state set (id 2 when it cannot be opened); false without error for an empty file. The name
  // is UTF-16, or the bytes the platform's file-name conversion reads (UTF-8).
  bool LoadFile(const char16_t* path);
  bool LoadFile(const char* path);
  // Parses a file's bytes already read, in the byte forms LoadFile reads.
  WideXmlParseResult ParseFileBytes(const unsigned char* bytes, std::size_t size);
  // (A null name, of either kind, fails to open.)
  bool LoadFile(std::nullptr_t) { return LoadFile(static_cast<const char16_t*>(nullptr)); }
  // Writes FF FE and the indented, encoded form in UTF-16LE; false when it cannot be written.
  bool SaveFile(const char16_t* path) const;
  bool SaveFile(const char* path) const;
  bool SaveFile(std::nullptr_t) const { return false; }

  // The first top-level element, or null.
  WideXmlElement* RootElement() const { return FirstChildElement(); }

  bool Error() const { return result.id != WideXmlErrorId::None; }
  WideXmlErrorId ErrorId() const { return result.id; }
  // The text of the error id; empty while there is no error (also after ClearError).
  const char16_t* ErrorText() const { return Error() ? result.Text() : u""; }
  const WideXmlParseResult& LastResult() const { return result; }
  void ClearError() { result = WideXmlParseResult{}; }
  void SetError(WideXmlErrorId id) { result = WideXmlParseResult{id, 0, 0}; }

 private:
  friend class WideXmlNode;
  friend class WideXmlReader;
  // Makes the stand-in in the arena.
  void MakeStandIn();

  WideXmlParseResult result;
  // Holds what Parse reads. Invariant: every node in it is in this document's tree, so that
  // clearing the tree frees all of them (LinkEndChild copies them out of it).
  WideXmlArena arena;
  // A node in the arena that the parent links of the document's children point to instead of the
  // document itself, which is often far from its nodes (on the stack); null until a parse.
  WideXmlNode* standIn = nullptr;
};

// The output encoding of text and attribute values, appended to `out`:
//   a complete hexadecimal reference ("&#x", hexadecimal digits, ';'): copied unchanged
//   other '&' "&amp;", '<' "&lt;", '>' "&gt;", '"' "&quot;", '\'' "&apos;"
//   0x20-0x7E and 0x100 up unchanged; 0x00-0x1F and 0x7F-0xFF as "&#x%02X;"
void AppendWideXmlEncoded(std::u16string& out, std::u16string_view text);

// The value of the text node the reader makes of `content`, the raw characters between a
// start tag and the next markup: leading and trailing whitespace dropped, inner runs one
// blank, references decoded; appended to `out`. Empty when `content` holds only whitespace
// (the reader then makes no text node at all). `content` must hold no '<'.
void AppendWideXmlReadText(std::u16string& out, std::u16string_view content);
