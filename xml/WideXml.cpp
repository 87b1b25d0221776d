#include "xml/WideXml.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <unordered_map>

#include "platform/CriticalSections.h"
#include "xml/WideXmlData.h"

#include "platform/HexDigits.h"

// --- errors ------------------------------------------------------------------------------------

const char16_t* WideXmlErrorText(WideXmlErrorId id) {
  // There is no default label, so a compiler that checks enumerations can warn when a new id has
  // no text. The texts are literals and need no freeing.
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

void* WideXmlArena::Allocate(std::size_t size, std::size_t alignment) {
  const std::size_t padding = (0 - reinterpret_cast<std::uintptr_t>(cursor)) & (alignment - 1);
  if (static_cast<std::size_t>(limit - cursor) < padding + size) {
    // A new block, doubling up to 64 KiB (blocks of that size come from the heap, not from
    // fresh mappings that would fault in again on every parse); a larger request gets a block
    // of its own.
    constexpr std::size_t kAlignment = alignof(std::max_align_t);
    constexpr std::size_t kHeader = (sizeof(Block) + kAlignment - 1) & ~(kAlignment - 1);
    const std::size_t blockSize = std::max(nextBlockSize, size + kHeader);
    if (nextBlockSize < kMaximumBlockSize) nextBlockSize *= 2;
    auto* block = static_cast<Block*>(::operator new(blockSize));
    block->next = blocks;
    blocks = block;
    cursor = reinterpret_cast<char*>(block) + kHeader;
    limit = reinterpret_cast<char*>(block) + blockSize;
    void* memory = cursor;
    cursor += size;
    return memory;
  }
  void* memory = cursor + padding;
  cursor += padding + size;
  return memory;
}

void WideXmlArena::Shrink(void* memory, std::size_t size) { cursor = static_cast<char*>(memory) + size; }

// Frees memory without running destructors, so the nodes inside must have been destroyed first;
// their strings may own heap memory of their own.
void WideXmlArena::Release(std::size_t firstBlockSize) {
  while (blocks != nullptr) {
    Block* next = blocks->next;
    ::operator delete(blocks);
    blocks = next;
  }
  // Leaves no room, so the next Allocate starts a new block instead of writing into a freed one.
  cursor = limit = nullptr;
  nextBlockSize = std::clamp(firstBlockSize, kMinimumBlockSize, kMaximumBlockSize);
}

// --- far links ---------------------------------------------------------------------------------

namespace {

// The targets of the links marked far, by link, for every tree of the process (trees are used
// on several threads). Never destroyed, so that a tree destroyed at exit still finds it.
struct FarTargets {
  FarTargets() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
  std::unordered_map<const WideXmlLink*, void*> targets;
};

FarTargets& Far() {
  static FarTargets* const far = new FarTargets();
  return *far;
}

class FarLock {
 public:
  FarLock() : far(Far()) { EnterCriticalSection(&far.section); }
  ~FarLock() { LeaveCriticalSection(&far.section); }
  FarLock(const FarLock&) = delete;
  FarLock& operator=(const FarLock&) = delete;
  std::unordered_map<const WideXmlLink*, void*>& Targets() { return far.targets; }

 private:
  FarTargets& far;
};

}  // namespace

void* WideXmlLink::GetFar() const {
  FarLock lock;
  return lock.Targets().find(this)->second;
}

void WideXmlLink::MakeFar() {
  void* const current = Get();
  {
    FarLock lock;
    lock.Targets().insert_or_assign(this, current);
  }
  distance = kFar;
}

void WideXmlLink::SetFar(const void* target) {
  if (target == nullptr || Near(target)) {
    ForgetFar();
    distance = 0;
    Set(target);
    return;
  }
  FarLock lock;
  lock.Targets().find(this)->second = const_cast<void*>(target);
}

void WideXmlLink::ForgetFar() noexcept {
  FarLock lock;
  lock.Targets().erase(this);
}

// The 24 bytes promised at WideXmlNode: a tree of small elements costs about 28 bytes per element.
static_assert(sizeof(WideXmlElement) == 24 && sizeof(WideXmlText) == 24 && alignof(WideXmlElement) == 4);

// --- node memory -------------------------------------------------------------------------------

using widexml_data::ReadLength;
using widexml_data::WriteLength;

void WideXmlNode::operator delete(WideXmlNode* node, std::destroying_delete_t) {
  const bool inArena = (node->flags & kInArena) != 0;
  switch (node->Type()) {
    case WideXmlNodeType::Document: static_cast<WideXmlDocument*>(node)->~WideXmlDocument(); break;
    case WideXmlNodeType::Element: static_cast<WideXmlElement*>(node)->~WideXmlElement(); break;
    case WideXmlNodeType::Comment: static_cast<WideXmlComment*>(node)->~WideXmlComment(); break;
    case WideXmlNodeType::Unknown: static_cast<WideXmlUnknown*>(node)->~WideXmlUnknown(); break;
    case WideXmlNodeType::Text: static_cast<WideXmlText*>(node)->~WideXmlText(); break;
    case WideXmlNodeType::Declaration:
      static_cast<WideXmlDeclaration*>(node)->~WideXmlDeclaration();
      break;
  }
  if (!inArena) ::operator delete(node);  // otherwise the memory goes with the arena
}

WideXmlNode::~WideXmlNode() {
  DestroyChildren();
  if ((flags & kOwnsData) != 0) ::operator delete(const_cast<char16_t*>(Data()));
}

void WideXmlNode::DestroyChildren() noexcept {
  // Post-order along the links: a node is deleted once it has no children left, and a parent
  // whose last child went is marked childless; nothing is relinked (a far link would need a
  // table entry) and nothing recurses, whatever the depth.
  WideXmlNode* node = FirstChild();
  if (node == nullptr) return;
  for (;;) {
    if (WideXmlNode* child = node->FirstChild(); child != nullptr) {
      node = child;
      continue;
    }
    WideXmlNode* const up = node->Parent();
    WideXmlNode* const following = node->NextSibling();
    // A parsed tree lies in its arena in document order, the order of this walk, so the nodes
    // still to come sit a few hundred bytes further on: fetching ahead hides the memory latency
    // that dominates deleting a large tree (a hint only; it never faults).
    __builtin_prefetch(reinterpret_cast<const char*>(node) + 1024);
    // Most nodes of a parsed tree have nothing to give back but their arena memory, which goes
    // with the arena: their (trivial) destruction is skipped.
    if (!node->OnlyArenaMemory()) delete node;
    if (following != nullptr) {
      node = following;
      continue;
    }
    up->firstChild.Set(nullptr);
    if (up == this) return;
    node = up;
  }
}

WideXmlView WideXmlNode::Value() const {
  const char16_t* const block = Data();
  if (block == nullptr) return WideXmlView(u"");
  if (valueLength != kLongValue) return WideXmlView(block, valueLength);
  return WideXmlView(block + 2, ReadLength(block));
}

void WideXmlNode::SetValue(std::u16string_view text) { ReplaceData(text, AttributeUnits()); }

std::u16string_view WideXmlNode::AttributeUnits() const {
  if ((flags & kHasAttributes) == 0) return {};
  const WideXmlView value = Value();
  const char16_t* const count = value.data() + value.size() + 1;
  return {count + 2, ReadLength(count)};
}

std::size_t WideXmlNode::DataUnits(std::size_t valueLength, std::size_t attributeUnits) {
  if (valueLength == 0 && attributeUnits == 0) return 0;
  return (valueLength >= kLongValue ? 2 : 0) + valueLength + 1 + (attributeUnits != 0 ? 2 + attributeUnits : 0);
}

void WideXmlNode::WriteData(char16_t* block, std::u16string_view text, std::u16string_view attributes) {
  char16_t* at = block;
  if (text.size() >= kLongValue) {
    WriteLength(at, text.size());
    at += 2;
    valueLength = kLongValue;
  } else {
    valueLength = static_cast<std::uint16_t>(text.size());
  }
  at = std::copy(text.begin(), text.end(), at);
  *at++ = u'\0';
  if (attributes.empty()) {
    flags &= static_cast<std::uint8_t>(~kHasAttributes);
    return;
  }
  WriteLength(at, attributes.size());
  std::copy(attributes.begin(), attributes.end(), at + 2);
  flags |= kHasAttributes;
}

void WideXmlNode::ReplaceData(std::u16string_view text, std::u16string_view attributes) {
  const std::size_t units = DataUnits(text.size(), attributes.size());
  char16_t* const block = units != 0 ? static_cast<char16_t*>(::operator new(units * sizeof(char16_t))) : nullptr;
  try {
    data.Prepare(block);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
  char16_t* const old = (flags & kOwnsData) != 0 ? const_cast<char16_t*>(Data()) : nullptr;
  if (block != nullptr) {
    WriteData(block, text, attributes);
    flags |= kOwnsData;
  } else {
    valueLength = 0;
    flags &= static_cast<std::uint8_t>(~(kHasAttributes | kOwnsData));
  }
  data.Set(block);
  ::operator delete(old);
}

// --- a document's stand-in ---------------------------------------------------------------------

namespace {

// Lies in its document's arena, near the nodes, so that their parent links are 32-bit distances
// and not table entries. It is never linked as a child, so its own links stay empty; its memory
// goes with the arena.
class WideXmlStandIn final : public WideXmlNode {
 public:
  explicit WideXmlStandIn(WideXmlDocument* document)
      : WideXmlNode(static_cast<WideXmlNodeType>(kStandInKindNumber)), document(document) {}
  static constexpr int kStandInKindNumber = 0xFF;
  WideXmlDocument* const document;
};

}  // namespace

WideXmlNode* WideXmlNode::StoodInFor() const {
  static_assert(WideXmlStandIn::kStandInKindNumber == kStandInKind);
  return static_cast<const WideXmlStandIn*>(this)->document;
}

WideXmlNode* WideXmlNode::ParentLinkTarget() {
  if (Type() != WideXmlNodeType::Document) return this;
  WideXmlNode* const standIn = static_cast<WideXmlDocument*>(this)->standIn;
  return standIn != nullptr ? standIn : this;
}

void WideXmlDocument::MakeStandIn() {
  void* memory = arena.Allocate(sizeof(WideXmlStandIn), alignof(WideXmlStandIn));
  standIn = new (memory) WideXmlStandIn(this);
}

// --- node links --------------------------------------------------------------------------------

void WideXmlNode::AppendLinked(WideXmlNode* child) {
  WideXmlNode* const first = FirstChild();
  WideXmlNode* const last = first != nullptr ? first->Previous() : nullptr;
  // Every link that changes is prepared first, so that the one allocation here (the table entry
  // of a far target) fails before anything changed.
  WideXmlNode* const up = ParentLinkTarget();
  child->parent.Prepare(up);
  child->previous.Prepare(last != nullptr ? last : child);
  if (last != nullptr) {
    last->next.Prepare(child);
    first->previous.Prepare(child);
  } else {
    firstChild.Prepare(child);
  }
  child->parent.Set(up);
  child->next.Set(nullptr);
  if (last != nullptr) {
    child->previous.Set(last);
    last->next.Set(child);
    first->previous.Set(child);
  } else {
    child->previous.Set(child);
    firstChild.Set(child);
  }
}

void WideXmlNode::Unlink(WideXmlNode* child) {
  WideXmlNode* const first = FirstChild();
  WideXmlNode* const last = first->Previous();
  WideXmlNode* const before = child->Previous();
  WideXmlNode* const after = child->NextSibling();
  if (child == first) {
    firstChild.Prepare(after);
    if (after != nullptr) after->previous.Prepare(last);
    firstChild.Set(after);
    if (after != nullptr) after->previous.Set(last);
  } else {
    before->next.Prepare(after);
    WideXmlLink& backwards = after != nullptr ? after->previous : first->previous;
    backwards.Prepare(before);
    before->next.Set(after);
    backwards.Set(before);
  }
  child->parent.Set(nullptr);
  child->previous.Set(nullptr);
  child->next.Set(nullptr);
}

WideXmlNode* WideXmlNode::FirstChild(std::u16string_view childValue) const {
  for (WideXmlNode* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->Value() == childValue) return child;
  }
  return nullptr;
}

WideXmlNode* WideXmlNode::NextSibling(std::u16string_view siblingValue) const {
  for (WideXmlNode* sibling = NextSibling(); sibling != nullptr; sibling = sibling->NextSibling()) {
    if (sibling->Value() == siblingValue) return sibling;
  }
  return nullptr;
}

WideXmlNode* WideXmlNode::IterateChildren(const WideXmlNode* previousChild) const {
  if (previousChild == nullptr) return FirstChild();
  return previousChild->Parent() == this ? previousChild->NextSibling() : nullptr;
}

WideXmlNode* WideXmlNode::IterateChildren(std::u16string_view childValue,
                                          const WideXmlNode* previousChild) const {
  if (previousChild == nullptr) return FirstChild(childValue);
  return previousChild->Parent() == this ? previousChild->NextSibling(childValue) : nullptr;
}

namespace {

// The first element from `node` on along its siblings, with the name `name` when one is given.
WideXmlElement* ElementFrom(WideXmlNode* node, std::optional<std::u16string_view> name) {
  for (; node != nullptr; node = node->NextSibling()) {
    if (node->Type() == WideXmlNodeType::Element && (!name || node->Value() == *name))
      return static_cast<WideXmlElement*>(node);
  }
  return nullptr;
}

}  // namespace

WideXmlElement* WideXmlNode::FirstChildElement() const { return ElementFrom(FirstChild(), std::nullopt); }

WideXmlElement* WideXmlNode::FirstChildElement(std::u16string_view name) const {
  return ElementFrom(FirstChild(), name);
}

WideXmlElement* WideXmlNode::NextSiblingElement() const { return ElementFrom(NextSibling(), std::nullopt); }

WideXmlElement* WideXmlNode::NextSiblingElement(std::u16string_view name) const {
  return ElementFrom(NextSibling(), name);
}

bool WideXmlNode::RemoveChild(WideXmlNode* child) {
  if (child == nullptr || child->Parent() != this) return false;
  Unlink(child);
  delete child;
  return true;
}

WideXmlNode* WideXmlNode::InsertEndChild(const WideXmlNode& node) {
  if (node.Type() == WideXmlNodeType::Document) return nullptr;
  std::unique_ptr<WideXmlNode> copy = node.Clone();
  AppendLinked(copy.get());
  return copy.release();
}

WideXmlNode* WideXmlNode::LinkEndChild(WideXmlNode* node) {
  if (node == nullptr) return nullptr;
  bool isAncestorOrSelf = false;
  for (const WideXmlNode* up = this; up != nullptr; up = up->Parent()) {
    if (up == node) {
      isAncestorOrSelf = true;
      break;
    }
  }
  // Taking over means the node is ours whatever happens; a node that cannot be placed (a
  // document, or one that would contain itself) is deleted unless it is one of our ancestors,
  // which its own parent still owns.
  if (isAncestorOrSelf) return nullptr;
  if (WideXmlNode* const oldParent = node->Parent(); oldParent != nullptr) {
    if (node->TopDocument() != TopDocument() && node->SubtreeHasArenaNodes()) {
      // Read by another document, whose arena holds the nodes: move a copy instead.
      std::unique_ptr<WideXmlNode> copy = node->Type() == WideXmlNodeType::Document ? nullptr : node->Clone();
      oldParent->RemoveChild(node);
      if (copy == nullptr) return nullptr;
      AppendLinked(copy.get());
      return copy.release();
    }
    oldParent->Unlink(node);
  }
  if (node->Type() == WideXmlNodeType::Document) {
    delete node;
    return nullptr;
  }
  try {
    AppendLinked(node);
  } catch (...) {
    delete node;
    throw;
  }
  return node;
}

const WideXmlNode* WideXmlNode::TopDocument() const {
  const WideXmlNode* top = this;
  while (const WideXmlNode* up = top->Parent()) top = up;
  return top->Type() == WideXmlNodeType::Document ? top : nullptr;
}

bool WideXmlNode::SubtreeHasArenaNodes() const {
  const WideXmlNode* node = this;
  for (;;) {
    if ((node->flags & kInArena) != 0) return true;
    if (const WideXmlNode* child = node->FirstChild(); child != nullptr) {
      node = child;
      continue;
    }
    while (node != this && node->NextSibling() == nullptr) node = node->Parent();
    if (node == this) return false;
    node = node->NextSibling();
  }
}

void WideXmlNode::Clear() { DestroyChildren(); }

std::unique_ptr<WideXmlNode> WideXmlNode::Clone() const {
  // Mirror walk: `source` moves through the original subtree in document order while
  // `target` follows in the copy; no recursion.
  std::unique_ptr<WideXmlNode> root = CloneShallow();
  const WideXmlNode* source = FirstChild();
  WideXmlNode* targetParent = root.get();
  while (source != nullptr) {
    std::unique_ptr<WideXmlNode> copy = source->CloneShallow();
    targetParent->AppendLinked(copy.get());
    WideXmlNode* const linked = copy.release();
    if (const WideXmlNode* child = source->FirstChild(); child != nullptr) {
      source = child;
      targetParent = linked;
      continue;
    }
    while (source != this && source->NextSibling() == nullptr) {
      source = source->Parent();
      targetParent = targetParent->Parent();
    }
    if (source == this) break;
    source = source->NextSibling();
  }
  return root;
}

std::unique_ptr<WideXmlNode> WideXmlNode::CloneShallow() const {
  switch (Type()) {
    case WideXmlNodeType::Document: {
      auto copy = std::make_unique<WideXmlDocument>();
      copy->SetValue(Value());
      copy->result = static_cast<const WideXmlDocument*>(this)->result;
      return copy;
    }
    case WideXmlNodeType::Element: {
      std::unique_ptr<WideXmlElement> copy(new WideXmlElement());
      copy->ReplaceData(Value(), AttributeUnits());
      return copy;
    }
    case WideXmlNodeType::Comment: return std::make_unique<WideXmlComment>(Value());
    case WideXmlNodeType::Unknown: return std::make_unique<WideXmlUnknown>(Value());
    case WideXmlNodeType::Text: return std::make_unique<WideXmlText>(Value());
    case WideXmlNodeType::Declaration: {
      const auto& declaration = static_cast<const WideXmlDeclaration&>(*this);
      return std::make_unique<WideXmlDeclaration>(declaration.Version(), declaration.Encoding(),
                                                  declaration.Standalone());
    }
  }
  return nullptr;  // a type outside the enumeration, only by a cast
}

WideXmlDocument* WideXmlNode::ToDocument() {
  return Type() == WideXmlNodeType::Document ? static_cast<WideXmlDocument*>(this) : nullptr;
}
WideXmlElement* WideXmlNode::ToElement() {
  return Type() == WideXmlNodeType::Element ? static_cast<WideXmlElement*>(this) : nullptr;
}
WideXmlText* WideXmlNode::ToText() {
  return Type() == WideXmlNodeType::Text ? static_cast<WideXmlText*>(this) : nullptr;
}
WideXmlDeclaration* WideXmlNode::ToDeclaration() {
  return Type() == WideXmlNodeType::Declaration ? static_cast<WideXmlDeclaration*>(this) : nullptr;
}
const WideXmlDocument* WideXmlNode::ToDocument() const {
  return Type() == WideXmlNodeType::Document ? static_cast<const WideXmlDocument*>(this) : nullptr;
}
const WideXmlElement* WideXmlNode::ToElement() const {
  return Type() == WideXmlNodeType::Element ? static_cast<const WideXmlElement*>(this) : nullptr;
}
const WideXmlText* WideXmlNode::ToText() const {
  return Type() == WideXmlNodeType::Text ? static_cast<const WideXmlText*>(this) : nullptr;
}
const WideXmlDeclaration* WideXmlNode::ToDeclaration() const {
  return Type() == WideXmlNodeType::Declaration ? static_cast<const WideXmlDeclaration*>(this)
                                              : nullptr;
}

// --- node kinds --------------------------------------------------------------------------------

WideXmlElement::WideXmlElement(std::u16string_view name) : WideXmlNode(WideXmlNodeType::Element) {
  SetValue(name);
}

using widexml_data::kRecordHeaderUnits;
using widexml_data::RecordUnits;

WideXmlAttribute WideXmlAttributeRange::Iterator::operator*() const {
  const std::size_t nameLength = ReadLength(record);
  const std::size_t valueLength = ReadLength(record + 2);
  const char16_t* name = record + kRecordHeaderUnits;
  // Both views point into the buffer; no characters are copied.
  return {std::u16string_view(name, nameLength), std::u16string_view(name + nameLength, valueLength)};
}

WideXmlAttributeRange::Iterator& WideXmlAttributeRange::Iterator::operator++() {
  record += RecordUnits(record);
  return *this;
}

// The name and value must not point into the buffer itself, because growing it can move the
// characters they refer to.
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
  return widexml_data::FindRecord(AttributeUnits(), name);
}

std::optional<std::u16string_view> WideXmlElement::Attribute(std::u16string_view name) const {
  const std::size_t at = FindRecord(name);
  if (at == std::u16string::npos) return std::nullopt;
  return (*WideXmlAttributeRange::Iterator(AttributeUnits().data() + at)).value;
}

void WideXmlElement::SetAttribute(std::u16string_view name, std::u16string_view attributeValue) {
  // Either view may point into our own data (a value copied from another attribute of this
  // element), so the new records are built apart before the data changes.
  std::u16string record;
  AppendAttributeRecord(record, name, attributeValue);
  const std::size_t at = FindRecord(name);
  std::u16string records(AttributeUnits());
  if (at == std::u16string::npos) {
    records.append(record);
  } else {
    records.replace(at, RecordUnits(records.data() + at), record);
  }
  ReplaceData(Value(), records);
}

bool WideXmlElement::RemoveAttribute(std::u16string_view name) {
  const std::size_t at = FindRecord(name);
  if (at == std::u16string::npos) return false;
  std::u16string records(AttributeUnits());
  records.erase(at, RecordUnits(records.data() + at));
  ReplaceData(Value(), records);
  return true;
}

WideXmlText::WideXmlText(std::u16string_view text) : WideXmlNode(WideXmlNodeType::Text) {
  SetValue(text);
}

WideXmlComment::WideXmlComment(std::u16string_view text) : WideXmlNode(WideXmlNodeType::Comment) {
  SetValue(text);
}

WideXmlUnknown::WideXmlUnknown(std::u16string_view content) : WideXmlNode(WideXmlNodeType::Unknown) {
  SetValue(content);
}

WideXmlDeclaration::WideXmlDeclaration(std::u16string_view version, std::u16string_view encoding,
                                       std::u16string_view standalone)
    : WideXmlNode(WideXmlNodeType::Declaration),
      version(version),
      encoding(encoding),
      standalone(standalone) {}

// --- output encoding ---------------------------------------------------------------------------

namespace {

// 1 for the code units below 256 that are written as "&#x%02X;": 0x00-0x1F and 0x7F-0xFF.
// The five markup characters are handled before this test.
constexpr bool NeedsReference(char16_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0xFF); }

constexpr bool NeedsEncoding(char16_t ch) {
  return ch == u'&' || ch == u'<' || ch == u'>' || ch == u'"' || ch == u'\'' || NeedsReference(ch);
}

// Writes only the low byte, so the unit must be below 0x100: a tab becomes "&#x09;" and 0xE9
// becomes "&#xE9;".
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
  // Near the end of the text substr gives fewer than three units, which simply fails the
  // comparison.
  if (text.substr(at, 3) != u"&#x") return 0;
  std::size_t end = at + 3;
  while (end < text.size() && IsHexDigit(text[end])) ++end;
  // No digits, the end of the text or another character in place of ';' all mean no reference. For
  // "&#x41;" the scan stops at 5 and the length is 6; "&#x;" gives 0.
  if (end == at + 3 || end >= text.size() || text[end] != u';') return 0;
  return end + 1 - at;
}

}  // namespace

// The text must not be a view into the output string, which can move while it grows. Only
// hexadecimal references pass unchanged: "&#65;" becomes "&amp;#65;", and "&amp;" becomes
// "&amp;amp;".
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
          // Skips the increment at the end of the loop, as i already stands behind the ';'.
          continue;
        }
        // Only the ampersand is consumed; the characters after it are scanned like any others.
        out.append(u"&amp;");
        break;
      }
      case u'<': out.append(u"&lt;"); break;
      case u'>': out.append(u"&gt;"); break;
      case u'"': out.append(u"&quot;"); break;
      case u'\'': out.append(u"&apos;"); break;
      // Only units that NeedsReference accepts get here, all below 0x100 as AppendReference
      // requires.
      default: AppendReference(out, ch); break;
    }
    ++i;
  }
}
