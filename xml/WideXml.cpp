#include "xml/WideXml.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <new>

#include "platform/HexDigits.h"

// --- errors ------------------------------------------------------------------------------------

const char16_t* WideXmlErrorText(WideXmlErrorId id) {
  switch (id) {
    case WideXmlErrorId::None: return u"No error";
    case WideXmlErrorId::Error: return u"Error";
    case WideXmlErrorId::OpeningFile: return u"Failed to open file";
    case WideXmlErrorId::OutOfMemory: return u"Memory allocation failed.";
    case WideXmlErrorId::ParsingElement: return u"Error parsing Element.";
    case WideXmlErrorId::FailedToReadElementName: return u"Failed to read Element name";
    case WideXmlErrorId::ReadingElementValue: return u"Error reading Element value.";
    case WideXmlErrorId::ReadingAttributes: return u"Error reading Attributes.";
    case WideXmlErrorId::ParsingEmpty: return u"Error: empty tag.";
    case WideXmlErrorId::ReadingEndTag: return u"Error reading end tag.";
    case WideXmlErrorId::ParsingUnknown: return u"Error parsing Unknown.";
    case WideXmlErrorId::ParsingComment: return u"Error parsing Comment.";
    case WideXmlErrorId::ParsingDeclaration: return u"Error parsing Declaration.";
    case WideXmlErrorId::DocumentEmpty: return u"Error document empty.";
  }
  return u"Error";  // an id outside the enumeration, only by a cast
}

// --- arena -------------------------------------------------------------------------------------

void* WideXmlArena::Allocate(std::size_t size) {
  constexpr std::size_t kAlignment = alignof(std::max_align_t);
  size = (size + kAlignment - 1) & ~(kAlignment - 1);
  if (static_cast<std::size_t>(limit - cursor) < size) {
    // A new block, doubling up to 64 KiB (blocks of that size come from the heap, not from
    // fresh mappings that would fault in again on every parse); a larger request gets a block
    // of its own.
    constexpr std::size_t kHeader = (sizeof(Block) + kAlignment - 1) & ~(kAlignment - 1);
    const std::size_t blockSize = std::max(nextBlockSize, size + kHeader);
    if (nextBlockSize < kMaximumBlockSize) nextBlockSize *= 2;
    auto* block = static_cast<Block*>(::operator new(blockSize));
    block->next = blocks;
    blocks = block;
    cursor = reinterpret_cast<char*>(block) + kHeader;
    limit = reinterpret_cast<char*>(block) + blockSize;
  }
  void* memory = cursor;
  cursor += size;
  return memory;
}

void WideXmlArena::Release(std::size_t firstBlockSize) {
  while (blocks != nullptr) {
    Block* next = blocks->next;
    ::operator delete(blocks);
    blocks = next;
  }
  cursor = limit = nullptr;
  nextBlockSize = std::clamp(firstBlockSize, kMinimumBlockSize, kMaximumBlockSize);
}

// --- node links --------------------------------------------------------------------------------

void WideXmlNode::Destroy(WideXmlNode* node) {
  if (node == nullptr) return;
  if (node->inArena) {
    node->~WideXmlNode();  // the memory goes with the arena
  } else {
    delete node;
  }
}

WideXmlNode::~WideXmlNode() {
  // Flatten the subtree into one sibling chain as we go: a node's children are spliced in
  // right after it before it is deleted, so every node is deleted childless and nothing
  // recurses, whatever the depth.
  WideXmlNode* cursor = firstChild;
  firstChild = lastChild = nullptr;
  while (cursor != nullptr) {
    if (cursor->firstChild != nullptr) {
      cursor->lastChild->next = cursor->next;
      cursor->next = cursor->firstChild;
      cursor->firstChild = cursor->lastChild = nullptr;
    }
    WideXmlNode* following = cursor->next;
    // A parsed tree lies in its arena in document order, the order of this walk, so the nodes
    // still to come sit a few hundred bytes further on: fetching ahead hides the memory latency
    // that dominates deleting a large tree (a hint only; it never faults).
    __builtin_prefetch(reinterpret_cast<const char*>(cursor) + 1024);
    Destroy(cursor);
    cursor = following;
  }
}

void WideXmlNode::AppendLinked(WideXmlNode* child) {
  child->parent = this;
  child->previous = lastChild;
  child->next = nullptr;
  if (lastChild != nullptr) {
    lastChild->next = child;
  } else {
    firstChild = child;
  }
  lastChild = child;
}

void WideXmlNode::Unlink(WideXmlNode* child) {
  if (child->previous != nullptr) {
    child->previous->next = child->next;
  } else {
    firstChild = child->next;
  }
  if (child->next != nullptr) {
    child->next->previous = child->previous;
  } else {
    lastChild = child->previous;
  }
  child->parent = child->previous = child->next = nullptr;
}

WideXmlNode* WideXmlNode::FirstChild(std::u16string_view childValue) const {
  for (WideXmlNode* child = firstChild; child != nullptr; child = child->next) {
    if (child->value == childValue) return child;
  }
  return nullptr;
}

WideXmlNode* WideXmlNode::NextSibling(std::u16string_view siblingValue) const {
  for (WideXmlNode* sibling = next; sibling != nullptr; sibling = sibling->next) {
    if (sibling->value == siblingValue) return sibling;
  }
  return nullptr;
}

WideXmlNode* WideXmlNode::IterateChildren(const WideXmlNode* previousChild) const {
  if (previousChild == nullptr) return firstChild;
  return previousChild->parent == this ? previousChild->next : nullptr;
}

WideXmlNode* WideXmlNode::IterateChildren(std::u16string_view childValue,
                                          const WideXmlNode* previousChild) const {
  if (previousChild == nullptr) return FirstChild(childValue);
  return previousChild->parent == this ? previousChild->NextSibling(childValue) : nullptr;
}

WideXmlElement* WideXmlNode::FirstChildElement() const {
  for (WideXmlNode* child = firstChild; child != nullptr; child = child->next) {
    if (child->type == WideXmlNodeType::Element) return static_cast<WideXmlElement*>(child);
  }
  return nullptr;
}

WideXmlElement* WideXmlNode::FirstChildElement(std::u16string_view name) const {
  for (WideXmlNode* child = firstChild; child != nullptr; child = child->next) {
    if (child->type == WideXmlNodeType::Element && child->value == name) {
      return static_cast<WideXmlElement*>(child);
    }
  }
  return nullptr;
}

WideXmlElement* WideXmlNode::NextSiblingElement() const {
  for (WideXmlNode* sibling = next; sibling != nullptr; sibling = sibling->next) {
    if (sibling->type == WideXmlNodeType::Element) return static_cast<WideXmlElement*>(sibling);
  }
  return nullptr;
}

WideXmlElement* WideXmlNode::NextSiblingElement(std::u16string_view name) const {
  for (WideXmlNode* sibling = next; sibling != nullptr; sibling = sibling->next) {
    if (sibling->type == WideXmlNodeType::Element && sibling->value == name) {
      return static_cast<WideXmlElement*>(sibling);
    }
  }
  return nullptr;
}

bool WideXmlNode::RemoveChild(WideXmlNode* child) {
  if (child == nullptr || child->parent != this) return false;
  Unlink(child);
  Destroy(child);
  return true;
}

WideXmlNode* WideXmlNode::InsertEndChild(const WideXmlNode& node) {
  if (node.type == WideXmlNodeType::Document) return nullptr;
  std::unique_ptr<WideXmlNode> copy = node.Clone();
  WideXmlNode* inserted = copy.release();
  AppendLinked(inserted);
  return inserted;
}

WideXmlNode* WideXmlNode::LinkEndChild(WideXmlNode* node) {
  if (node == nullptr) return nullptr;
  bool isAncestorOrSelf = false;
  for (const WideXmlNode* up = this; up != nullptr; up = up->parent) {
    if (up == node) {
      isAncestorOrSelf = true;
      break;
    }
  }
  // Taking over means the node is ours whatever happens; a node that cannot be placed (a
  // document, or one that would contain itself) is deleted unless it is one of our ancestors,
  // which its own parent still owns.
  if (isAncestorOrSelf) return nullptr;
  if (node->parent != nullptr) {
    if (node->TopDocument() != TopDocument() && node->SubtreeHasArenaNodes()) {
      // Read by another document, whose arena holds the nodes: move a copy instead.
      WideXmlNode* copy = node->type == WideXmlNodeType::Document ? nullptr : node->Clone().release();
      node->parent->RemoveChild(node);
      if (copy == nullptr) return nullptr;
      AppendLinked(copy);
      return copy;
    }
    node->parent->Unlink(node);
  }
  if (node->type == WideXmlNodeType::Document) {
    Destroy(node);
    return nullptr;
  }
  AppendLinked(node);
  return node;
}

const WideXmlNode* WideXmlNode::TopDocument() const {
  const WideXmlNode* top = this;
  while (top->parent != nullptr) top = top->parent;
  return top->type == WideXmlNodeType::Document ? top : nullptr;
}

bool WideXmlNode::SubtreeHasArenaNodes() const {
  const WideXmlNode* node = this;
  for (;;) {
    if (node->inArena) return true;
    if (node->firstChild != nullptr) {
      node = node->firstChild;
      continue;
    }
    while (node != this && node->next == nullptr) node = node->parent;
    if (node == this) return false;
    node = node->next;
  }
}

void WideXmlNode::Clear() {
  while (firstChild != nullptr) RemoveChild(firstChild);
}

std::unique_ptr<WideXmlNode> WideXmlNode::Clone() const {
  // Mirror walk: `source` moves through the original subtree in document order while
  // `target` follows in the copy; no recursion.
  std::unique_ptr<WideXmlNode> root = CloneShallow();
  const WideXmlNode* source = firstChild;
  WideXmlNode* targetParent = root.get();
  while (source != nullptr) {
    WideXmlNode* copy = source->CloneShallow().release();
    targetParent->AppendLinked(copy);
    if (source->firstChild != nullptr) {
      source = source->firstChild;
      targetParent = copy;
      continue;
    }
    while (source != this && source->next == nullptr) {
      source = source->parent;
      targetParent = targetParent->parent;
    }
    if (source == this) break;
    source = source->next;
  }
  return root;
}

WideXmlDocument* WideXmlNode::ToDocument() {
  return type == WideXmlNodeType::Document ? static_cast<WideXmlDocument*>(this) : nullptr;
}
WideXmlElement* WideXmlNode::ToElement() {
  return type == WideXmlNodeType::Element ? static_cast<WideXmlElement*>(this) : nullptr;
}
WideXmlText* WideXmlNode::ToText() {
  return type == WideXmlNodeType::Text ? static_cast<WideXmlText*>(this) : nullptr;
}
WideXmlDeclaration* WideXmlNode::ToDeclaration() {
  return type == WideXmlNodeType::Declaration ? static_cast<WideXmlDeclaration*>(this) : nullptr;
}
const WideXmlDocument* WideXmlNode::ToDocument() const {
  return type == WideXmlNodeType::Document ? static_cast<const WideXmlDocument*>(this) : nullptr;
}
const WideXmlElement* WideXmlNode::ToElement() const {
  return type == WideXmlNodeType::Element ? static_cast<const WideXmlElement*>(this) : nullptr;
}
const WideXmlText* WideXmlNode::ToText() const {
  return type == WideXmlNodeType::Text ? static_cast<const WideXmlText*>(this) : nullptr;
}
const WideXmlDeclaration* WideXmlNode::ToDeclaration() const {
  return type == WideXmlNodeType::Declaration ? static_cast<const WideXmlDeclaration*>(this)
                                              : nullptr;
}

// --- node kinds --------------------------------------------------------------------------------

WideXmlElement::WideXmlElement(std::u16string_view name) : WideXmlNode(WideXmlNodeType::Element) {
  SetValue(name);
}

namespace {

constexpr std::size_t kRecordHeaderUnits = 4;

std::size_t ReadLength(const char16_t* at) {
  return static_cast<std::size_t>(at[0]) | (static_cast<std::size_t>(at[1]) << 16);
}

void WriteLength(char16_t* at, std::size_t length) {
  at[0] = static_cast<char16_t>(length & 0xFFFF);
  at[1] = static_cast<char16_t>((length >> 16) & 0xFFFF);
}

std::size_t RecordUnits(const char16_t* record) {
  return kRecordHeaderUnits + ReadLength(record) + ReadLength(record + 2);
}

}  // namespace

WideXmlAttribute WideXmlAttributeRange::Iterator::operator*() const {
  const std::size_t nameLength = ReadLength(record);
  const std::size_t valueLength = ReadLength(record + 2);
  const char16_t* name = record + kRecordHeaderUnits;
  return {std::u16string_view(name, nameLength), std::u16string_view(name + nameLength, valueLength)};
}

WideXmlAttributeRange::Iterator& WideXmlAttributeRange::Iterator::operator++() {
  record += RecordUnits(record);
  return *this;
}

std::u16string& WideXmlElement::OwnAttributes() {
  if (arenaAttributes != nullptr) {
    ownAttributes.assign(arenaAttributes, arenaAttributeUnits);
    arenaAttributes = nullptr;
    arenaAttributeUnits = 0;
  }
  return ownAttributes;
}

void WideXmlElement::AppendAttributeRecord(std::u16string& buffer, std::u16string_view name,
                                           std::u16string_view attributeValue) {
  const std::size_t at = buffer.size();
  buffer.resize(at + kRecordHeaderUnits);
  WriteLength(&buffer[at], name.size());
  WriteLength(&buffer[at + 2], attributeValue.size());
  buffer.append(name);
  buffer.append(attributeValue);
}

std::size_t WideXmlElement::FindRecord(std::u16string_view name) const {
  const std::u16string_view buffer = AttributeBuffer();
  const char16_t* const start = buffer.data();
  const char16_t* const stop = start + buffer.size();
  for (const char16_t* record = start; record < stop; record += RecordUnits(record)) {
    if (ReadLength(record) == name.size() &&
        std::u16string_view(record + kRecordHeaderUnits, name.size()) == name) {
      return static_cast<std::size_t>(record - start);
    }
  }
  return std::u16string::npos;
}

std::optional<std::u16string_view> WideXmlElement::Attribute(std::u16string_view name) const {
  const std::size_t at = FindRecord(name);
  if (at == std::u16string::npos) return std::nullopt;
  return (*WideXmlAttributeRange::Iterator(AttributeBuffer().data() + at)).value;
}

void WideXmlElement::SetAttribute(std::u16string_view name, std::u16string_view attributeValue) {
  // Either view may point into our own buffer (a value copied from another attribute of this
  // element), so the new record is built apart before the buffer changes.
  std::u16string record;
  AppendAttributeRecord(record, name, attributeValue);
  const std::size_t at = FindRecord(name);
  std::u16string& buffer = OwnAttributes();
  if (at == std::u16string::npos) {
    buffer.append(record);
    return;
  }
  buffer.replace(at, RecordUnits(buffer.data() + at), record);
}

bool WideXmlElement::RemoveAttribute(std::u16string_view name) {
  const std::size_t at = FindRecord(name);
  if (at == std::u16string::npos) return false;
  std::u16string& buffer = OwnAttributes();
  buffer.erase(at, RecordUnits(buffer.data() + at));
  return true;
}

std::unique_ptr<WideXmlNode> WideXmlElement::CloneShallow() const {
  auto copy = std::make_unique<WideXmlElement>(Value());
  copy->ownAttributes.assign(AttributeBuffer());
  return copy;
}

WideXmlText::WideXmlText(std::u16string_view text) : WideXmlNode(WideXmlNodeType::Text) {
  SetValue(text);
}

std::unique_ptr<WideXmlNode> WideXmlText::CloneShallow() const {
  return std::make_unique<WideXmlText>(Value());
}

WideXmlComment::WideXmlComment(std::u16string_view text) : WideXmlNode(WideXmlNodeType::Comment) {
  SetValue(text);
}

std::unique_ptr<WideXmlNode> WideXmlComment::CloneShallow() const {
  return std::make_unique<WideXmlComment>(Value());
}

WideXmlUnknown::WideXmlUnknown(std::u16string_view content) : WideXmlNode(WideXmlNodeType::Unknown) {
  SetValue(content);
}

std::unique_ptr<WideXmlNode> WideXmlUnknown::CloneShallow() const {
  return std::make_unique<WideXmlUnknown>(Value());
}

WideXmlDeclaration::WideXmlDeclaration(std::u16string_view version, std::u16string_view encoding,
                                       std::u16string_view standalone)
    : WideXmlNode(WideXmlNodeType::Declaration),
      version(version),
      encoding(encoding),
      standalone(standalone) {}

std::unique_ptr<WideXmlNode> WideXmlDeclaration::CloneShallow() const {
  return std::make_unique<WideXmlDeclaration>(version, encoding, standalone);
}

std::unique_ptr<WideXmlNode> WideXmlDocument::CloneShallow() const {
  auto copy = std::make_unique<WideXmlDocument>();
  copy->SetValue(Value());
  copy->result = result;
  return copy;
}

// --- output encoding ---------------------------------------------------------------------------

namespace {

// 1 for the code units below 256 that are written as "&#x%02X;": 0x00-0x1F and 0x7F-0xFF.
// The five markup characters are handled before this test.
constexpr bool NeedsReference(char16_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0xFF); }

constexpr bool NeedsEncoding(char16_t ch) {
  return ch == u'&' || ch == u'<' || ch == u'>' || ch == u'"' || ch == u'\'' || NeedsReference(ch);
}

void AppendReference(std::u16string& out, char16_t ch) {
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  const unsigned low = ch & 0xFFu;
  const char16_t reference[6] = {u'&', u'#', u'x', digits[low >> 4], digits[low & 0xF], u';'};
  out.append(reference, 6);
}

}  // namespace

namespace {

bool IsHexDigit(char16_t ch) { return HexDigitValue(ch) >= 0; }

// The length of the reference "&#x" hex-digits ";" at `at`, or 0 when there is none.
std::size_t CompleteHexReferenceLength(std::u16string_view text, std::size_t at) {
  if (text.substr(at, 3) != u"&#x") return 0;
  std::size_t end = at + 3;
  while (end < text.size() && IsHexDigit(text[end])) ++end;
  if (end == at + 3 || end >= text.size() || text[end] != u';') return 0;
  return end + 1 - at;
}

}  // namespace

void AppendWideXmlEncoded(std::u16string& out, std::u16string_view text) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Copy the longest run that needs nothing in one go.
    std::size_t runEnd = i;
    while (runEnd < size && !NeedsEncoding(text[runEnd])) ++runEnd;
    out.append(text.data() + i, runEnd - i);
    i = runEnd;
    if (i >= size) break;

    const char16_t ch = text[i];
    switch (ch) {
      case u'&': {
        // A stored hexadecimal reference passes through as it is, but only a complete one:
        // "&#x", one or more hexadecimal digits, ';'. Anything else between the ampersand and
        // a ';' (a '<', a quote) copied raw would leave a document that does not parse again.
        if (const std::size_t length = CompleteHexReferenceLength(text, i); length != 0) {
          out.append(text.data() + i, length);
          i += length;
          continue;
        }
        out.append(u"&amp;");
        break;
      }
      case u'<': out.append(u"&lt;"); break;
      case u'>': out.append(u"&gt;"); break;
      case u'"': out.append(u"&quot;"); break;
      case u'\'': out.append(u"&apos;"); break;
      default: AppendReference(out, ch); break;
    }
    ++i;
  }
}
