#include "config/UnitManufacturerProductMap.h"

#include <algorithm>
#include <iterator>
#include <functional>
#include <memory>
#include <utility>

#include "config/ParserMemory.h"
#include "xml/WideXml.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"
#include "xml/XmlNodeList.h"

namespace {

constexpr std::u16string_view kMapRootName = u"UnitManufacturerProductMap";

TStringEx StringOf(TUnitProductInfo& product, int id) {
  TStringEx text;
  product.GetString(id, text);
  return text;
}

// The code units below 0x80 that print and read back as themselves anywhere in a value: the
// visible ASCII characters but the five the printer encodes (& < > " '). The blank is not among
// them: it is kept only between two other characters.
struct VerbatimTable {
  bool plain[128] = {};
  constexpr VerbatimTable() {
    for (int ch = 0x21; ch <= 0x7E; ++ch) plain[ch] = true;
    for (const char ch : {'&', '<', '>', '"', '\''}) plain[static_cast<unsigned char>(ch)] = false;
  }
};
constexpr VerbatimTable kVerbatim;

// Whether a value prints and reads back as exactly itself, so that the map shows it unchanged:
// nothing the printer encodes, and no whitespace the reader would condense (a blank only
// between two other characters, never two in a row, no other whitespace at all). The units
// before `from` are known to be plain.
bool ReadsBackUnchanged(std::u16string_view value, std::size_t from = 0) {
  const std::size_t size = value.size();
  for (std::size_t i = from; i < size; ++i) {
    const char16_t ch = value[i];
    if (ch < 0x80) {
      if (kVerbatim.plain[ch]) continue;
      if (ch == u' ' && i != 0 && i + 1 != size && value[i - 1] != u' ') continue;
      return false;
    }
    if (ch < 0x100 || IsWideXmlSpace(ch)) return false;
  }
  return true;
}

// `text` up to its first zero unit: the system's texts end there.
std::u16string_view UpToZero(std::u16string_view text, std::size_t from = 0) {
  const std::size_t zero = text.find(u'\0', from);
  return zero == std::u16string_view::npos ? text : text.substr(0, zero);
}

// Cuts `text` at its first zero unit and tells whether the rest prints as it stands. One pass
// over the plain units that most values are made of; the rest is judged from the first other.
bool PrepareText(std::u16string_view& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch < 0x80 && kVerbatim.plain[ch]) continue;
    text = UpToZero(text, i);
    return ReadsBackUnchanged(text, i);
  }
  return true;
}

// What a compact print appends, or only how much.
struct TextSink {
  std::u16string& out;
  void Append(std::u16string_view text) { out.append(text); }
};
struct BufferSink {
  char16_t* out;
  void Append(std::u16string_view text) { out = std::copy(text.begin(), text.end(), out); }
};
struct LengthSink {
  std::size_t length = 0;
  void Append(std::u16string_view text) { length += text.size(); }
};

// The three spellings of a value element, said once each so that a print appends whole tags.
struct ElementTags {
  std::u16string_view open;
  std::u16string_view close;
  std::u16string_view empty;
};
constexpr ElementTags kManufacturerTags{u"<Manufacturer>", u"</Manufacturer>", u"<Manufacturer />"};
constexpr ElementTags kProductNameTags{u"<ProductName>", u"</ProductName>", u"<ProductName />"};
constexpr ElementTags kDescriptionTags{u"<Description>", u"</Description>", u"<Description />"};
constexpr ElementTags kIntegrationTags{u"<Integration>", u"</Integration>", u"<Integration />"};
constexpr ElementTags kConfigFileTags{u"<ConfigFile>", u"</ConfigFile>", u"<ConfigFile />"};
constexpr ElementTags kExtensionIdTags{u"<ExtensionId>", u"</ExtensionId>", u"<ExtensionId />"};
constexpr ElementTags kDiscoveryNameTags{u"<DiscoveryName>", u"</DiscoveryName>", u"<DiscoveryName />"};
// A flag element whole, by its value: false first.
using FlagElements = std::u16string_view[2];
constexpr FlagElements kSupportsManualAdd{u"<SupportsManualAdd>0</SupportsManualAdd>",
                                          u"<SupportsManualAdd>1</SupportsManualAdd>"};
constexpr FlagElements kSupportsBrevantaAdd{u"<SupportsBrevantaAdd>0</SupportsBrevantaAdd>",
                                            u"<SupportsBrevantaAdd>1</SupportsBrevantaAdd>"};
constexpr FlagElements kIsDefaultProduct{u"<IsDefaultProduct>0</IsDefaultProduct>",
                                         u"<IsDefaultProduct>1</IsDefaultProduct>"};
constexpr FlagElements kSupportsIPv6{u"<SupportsIPv6>0</SupportsIPv6>", u"<SupportsIPv6>1</SupportsIPv6>"};
constexpr std::u16string_view kProductOpen = u"<UnitProductInfoXmlConfig>";
constexpr std::u16string_view kProductClose = u"</UnitProductInfoXmlConfig>";

template <class Sink>
void AppendElement(Sink& sink, const ElementTags& tags, std::u16string_view encodedText) {
  if (encodedText.empty()) {
    sink.Append(tags.empty);
    return;
  }
  sink.Append(tags.open);
  sink.Append(encodedText);
  sink.Append(tags.close);
}

// A value element as the map shows it: the product's own text writes the value encoded between
// a start and an end tag; the map is that text parsed again and printed, which reads the
// encoded value back (condensed, references decoded) and encodes the result once more; an
// empty result prints self-closing.
template <class Sink>
void AppendValueElement(Sink& sink, const ElementTags& tags, std::u16string_view value, bool verbatim) {
  if (verbatim) {
    AppendElement(sink, tags, value);
    return;
  }
  std::u16string written;
  AppendWideXmlEncoded(written, value);
  std::u16string read;
  AppendWideXmlReadText(read, written);
  std::u16string printed;
  AppendWideXmlEncoded(printed, read);
  AppendElement(sink, tags, printed);
}

template <class Sink>
void AppendNumberElement(Sink& sink, const ElementTags& tags, UINT number) {
  char16_t digits[10];
  std::size_t start = std::size(digits);
  do {
    digits[--start] = static_cast<char16_t>(u'0' + number % 10);
    number /= 10;
  } while (number != 0);
  AppendElement(sink, tags, std::u16string_view(digits + start, std::size(digits) - start));
}

// The text values of a product, each with its bit in an entry's `verbatim` mask.
enum VerbatimBit : unsigned {
  kManufacturerBit = 1,
  kProductNameBit = 2,
  kDescriptionBit = 4,
  kIntegrationBit = 8,
  kConfigFileBit = 16,
  kDiscoveryNameBit = 32,
};

// One product's element, its values in table order.
template <class Sink>
void AppendProduct(Sink& sink, const TUnitProductView& product, unsigned verbatim) {
  sink.Append(kProductOpen);
  AppendValueElement(sink, kManufacturerTags, product.manufacturer, (verbatim & kManufacturerBit) != 0);
  AppendValueElement(sink, kProductNameTags, product.productName, (verbatim & kProductNameBit) != 0);
  AppendValueElement(sink, kDescriptionTags, product.description, (verbatim & kDescriptionBit) != 0);
  AppendValueElement(sink, kIntegrationTags, product.integration, (verbatim & kIntegrationBit) != 0);
  AppendValueElement(sink, kConfigFileTags, product.configFile, (verbatim & kConfigFileBit) != 0);
  AppendNumberElement(sink, kExtensionIdTags, product.extensionId);
  sink.Append(kSupportsManualAdd[product.supportsManualAdd ? 1 : 0]);
  sink.Append(kSupportsBrevantaAdd[product.supportsBrevantaAdd ? 1 : 0]);
  sink.Append(kIsDefaultProduct[product.isDefaultProduct ? 1 : 0]);
  AppendValueElement(sink, kDiscoveryNameTags, product.discoveryName, (verbatim & kDiscoveryNameBit) != 0);
  sink.Append(kSupportsIPv6[product.supportsIPv6 ? 1 : 0]);
  sink.Append(kProductClose);
}

TStringEx StringOf(std::u16string_view text) { return TStringEx(text.data(), static_cast<int>(text.size())); }

TUnitProductInfo ProductOf(const TUnitProductView& values) {
  return TUnitProductInfo(StringOf(values.manufacturer), StringOf(values.productName), StringOf(values.configFile),
                          StringOf(values.description), StringOf(values.integration), values.extensionId,
                          values.supportsManualAdd, values.supportsBrevantaAdd, values.isDefaultProduct,
                          StringOf(values.discoveryName), values.supportsIPv6);
}

}  // namespace

TUnitManufacturerProductMap::TUnitManufacturerProductMap(const TUnitManufacturerProductMap& other) {
  // Entry by entry, so that every text and index is this map's own.
  for (const auto& [key, group] : other.groups) {
    for (const Entry& entry : group.products) {
      Entry copy{entry.values, entry.object ? std::make_unique<ObjectForm>(*entry.object) : nullptr, entry.verbatim};
      for (std::u16string_view* text : {&copy.values.manufacturer, &copy.values.productName, &copy.values.description,
                                        &copy.values.integration, &copy.values.configFile, &copy.values.discoveryName})
        *text = texts.Store(*text);
      AddEntry(std::move(copy));
    }
  }
}

TUnitManufacturerProductMap::TUnitManufacturerProductMap(TUnitManufacturerProductMap&& other) noexcept { Swap(other); }

TUnitManufacturerProductMap& TUnitManufacturerProductMap::operator=(const TUnitManufacturerProductMap& other) {
  if (this == &other) return *this;
  TUnitManufacturerProductMap copy(other);
  Swap(copy);
  return *this;
}

TUnitManufacturerProductMap& TUnitManufacturerProductMap::operator=(TUnitManufacturerProductMap&& other) noexcept {
  if (this == &other) return *this;
  TUnitManufacturerProductMap taken(std::move(other));
  Swap(taken);
  return *this;
}

TUnitManufacturerProductMap::~TUnitManufacturerProductMap() = default;

void TUnitManufacturerProductMap::Swap(TUnitManufacturerProductMap& other) noexcept {
  // The map nodes, the groups, their products and the text blocks keep their addresses.
  texts.Swap(other.texts);
  groups.swap(other.groups);
  index.swap(other.index);
  std::swap(productCount, other.productCount);
  std::swap(printedCount, other.printedCount);
  std::swap(elementsLength, other.elementsLength);
  std::swap(last, other.last);
  std::swap(lastVerbatim, other.lastVerbatim);
}

std::size_t TUnitManufacturerProductMap::KeyHash(std::u16string_view manufacturer, std::u16string_view productName) {
  const std::size_t name = std::hash<std::u16string_view>{}(productName);
  const std::size_t maker = std::hash<std::u16string_view>{}(manufacturer);
  return name ^ (maker + 0x9E3779B97F4A7C15ull + (name << 6) + (name >> 2));
}

const TUnitManufacturerProductMap::Entry* TUnitManufacturerProductMap::FindEntry(std::u16string_view manufacturer,
                                                                                  std::u16string_view productName,
                                                                                  std::size_t hash) const {
  if (index.empty()) return nullptr;
  const std::size_t mask = index.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = index[at];
    if (slot.entry == nullptr) return nullptr;
    if (slot.hash == hash && slot.entry->values.productName == productName &&
        slot.entry->values.manufacturer == manufacturer)
      return slot.entry;
  }
}

void TUnitManufacturerProductMap::ReserveSlot() {
  if ((productCount + 1) * 2 <= index.size()) return;
  std::vector<Slot> larger(std::max<std::size_t>(64, index.size() * 2));
  index.swap(larger);
  for (const Slot& slot : larger)
    if (slot.entry != nullptr) PlaceSlot(slot.hash, slot.entry);
}

void TUnitManufacturerProductMap::PlaceSlot(std::size_t hash, const Entry* entry) noexcept {
  const std::size_t mask = index.size() - 1;
  std::size_t at = hash & mask;
  while (index[at].entry != nullptr) at = (at + 1) & mask;
  index[at] = Slot{hash, entry};
}

bool TUnitManufacturerProductMap::AddEntry(Entry&& entry) {
  const std::size_t hash = KeyHash(entry.values.manufacturer, entry.values.productName);
  if (FindEntry(entry.values.manufacturer, entry.values.productName, hash) != nullptr) return false;
  return AddEntry(std::move(entry), hash);
}

bool TUnitManufacturerProductMap::AddEntry(Entry&& entry, std::size_t hash) {
  // A failure part-way (out of memory) leaves the map as it was: the index never names a
  // product that is not there, and no manufacturer is left without products.
  ReserveSlot();
  auto position = groups.find(entry.values.manufacturer);
  bool inserted = false;
  if (position == groups.end()) {
    position = groups.try_emplace(entry.values.manufacturer).first;
    inserted = true;
  }
  Group& group = position->second;
  // The element's length is measured now, while its texts are fresh, so that measuring the
  // whole map never walks them again.
  std::size_t length = 0;
  bool printed = true;
  if (entry.object) {
    printed = entry.object->hasElement;
    length = entry.object->element.size();
  } else {
    LengthSink sink;
    AppendProduct(sink, entry.values, entry.verbatim);
    length = sink.length;
  }
  try {
    group.products.push_back(std::move(entry));
  } catch (...) {
    if (inserted) groups.erase(position);
    throw;
  }
  PlaceSlot(hash, &group.products.back());
  ++productCount;
  if (printed) {
    ++printedCount;
    elementsLength += length;
  }
  return true;
}

bool TUnitManufacturerProductMap::Add(TUnitProductValues&& product) {
  return Add(TUnitProductView{product.manufacturer, product.productName, product.description, product.integration,
                              product.configFile, product.extensionId, product.supportsManualAdd,
                              product.supportsBrevantaAdd, product.isDefaultProduct, product.discoveryName,
                              product.supportsIPv6});
}

bool TUnitManufacturerProductMap::Add(const TUnitProductView& product) {
  TUnitProductView values = product;
  values.manufacturer = UpToZero(values.manufacturer);
  values.productName = UpToZero(values.productName);
  // A duplicate is dropped before anything of it is kept.
  const std::size_t hash = KeyHash(values.manufacturer, values.productName);
  if (FindEntry(values.manufacturer, values.productName, hash) != nullptr) return false;

  // Each text is kept once: a text equal to the same value of the product added just before
  // (the models of one driver) is that product's copy, with its verbatim bit.
  unsigned verbatim = 0;
  const auto keep = [&](std::u16string_view& text, std::u16string_view previous, unsigned bit) {
    // (`previous` holds no zero unit, so a text equal to it holds none either.)
    if (!text.empty() && text == previous) {
      text = previous;
      verbatim |= lastVerbatim & bit;
      return;
    }
    if (PrepareText(text)) verbatim |= bit;
    text = texts.Store(text);
  };
  keep(values.manufacturer, last.manufacturer, kManufacturerBit);
  keep(values.productName, last.productName, kProductNameBit);
  keep(values.description, last.description, kDescriptionBit);
  keep(values.integration, last.integration, kIntegrationBit);
  keep(values.configFile, last.configFile, kConfigFileBit);
  keep(values.discoveryName, last.discoveryName, kDiscoveryNameBit);
  AddEntry(Entry{values, nullptr, verbatim}, hash);
  last = values;
  lastVerbatim = verbatim;
  return true;
}

void TUnitManufacturerProductMap::Add(const TUnitProductInfo& product) {
  // The copy is read instead of the caller's object, whose text may not have been parsed yet.
  TUnitProductInfo copy(product);
  const TStringEx manufacturer = StringOf(copy, TUnitProductInfo::Manufacturer);
  const TStringEx productName = StringOf(copy, TUnitProductInfo::ProductName);
  const std::u16string_view manufacturerText(manufacturer.c_str());
  const std::u16string_view productNameText(productName.c_str());
  UINT extensionId = 0;
  copy.GetUInt(TUnitProductInfo::ExtensionId, extensionId);

  // A duplicate is dropped before its element is printed.
  const std::size_t hash = KeyHash(manufacturerText, productNameText);
  if (FindEntry(manufacturerText, productNameText, hash) != nullptr) return;

  // The element the product contributes: its text parsed, the root element printed.
  auto form = std::make_unique<ObjectForm>();
  form->xml = copy.GetXml();
  WideXmlDocument scratch;
  ThrowIfParserOutOfMemory(scratch.Parse(form->xml.c_str()));
  if (const WideXmlElement* root = scratch.RootElement(); root != nullptr) {
    root->PrintCompact(form->element);
    form->hasElement = true;
  }
  Entry entry;
  entry.values.manufacturer = texts.Store(manufacturerText);
  entry.values.productName = texts.Store(productNameText);
  entry.values.extensionId = extensionId;
  entry.object = std::move(form);
  AddEntry(std::move(entry), hash);
}

bool TUnitManufacturerProductMap::Find(const TStringEx& manufacturer, const TStringEx& productName,
                                       TUnitProductInfo& out) {
  const std::u16string_view maker = manufacturer.View();
  const std::u16string_view name = productName.View();
  const Entry* found = FindEntry(maker, name, KeyHash(maker, name));
  if (found == nullptr) return false;
  const Entry& entry = *found;
  if (entry.object) {
    out.StoreXml(entry.object->xml);
  } else {
    out = ProductOf(entry.values);
  }
  return true;
}

bool TUnitManufacturerProductMap::FindByExtensionId(UINT extensionId, TStringEx& manufacturer,
                                                    TStringEx& productName) {
  for (const auto& [key, group] : groups) {
    for (const Entry& entry : group.products) {
      if (entry.values.extensionId != extensionId) continue;
      manufacturer = StringOf(entry.values.manufacturer);
      productName = StringOf(entry.values.productName);
      return true;
    }
  }
  return false;
}

template <class Sink>
void TUnitManufacturerProductMap::PrintTo(Sink& sink) const {
  bool any = false;
  for (const auto& [key, group] : groups) {
    for (const Entry& entry : group.products) {
      if (entry.object && !entry.object->hasElement) continue;
      if (!any) {
        sink.Append(u"<");
        sink.Append(kMapRootName);
        sink.Append(u">");
        any = true;
      }
      if (entry.object) {
        sink.Append(entry.object->element);
      } else {
        AppendProduct(sink, entry.values, entry.verbatim);
      }
    }
  }
  if (!any) {
    // A root without children prints self-closing.
    sink.Append(u"<");
    sink.Append(kMapRootName);
    sink.Append(u" />");
    return;
  }
  sink.Append(u"</");
  sink.Append(kMapRootName);
  sink.Append(u">");
}

std::size_t TUnitManufacturerProductMap::MeasureXml() const {
  // What PrintTo writes: the root self-closing, or around every printed element.
  if (printedCount == 0) return 1 + kMapRootName.size() + 3;
  return 1 + kMapRootName.size() + 1 + elementsLength + 2 + kMapRootName.size() + 1;
}

void TUnitManufacturerProductMap::PrintXml(std::u16string& out) const {
  TextSink sink{out};
  PrintTo(sink);
}

void TUnitManufacturerProductMap::WriteXml(char16_t* out) const {
  BufferSink sink{out};
  PrintTo(sink);
}

void TUnitManufacturerProductMap::ToXml(TStringEx& out) {
  std::u16string text;
  text.reserve(MeasureXml());
  PrintXml(text);
  out = TStringEx(text.c_str(), static_cast<int>(text.size()));
}

void TUnitManufacturerProductMap::FromXml(const TStringEx& xml) {
  Clear();
  TXmlDocument document;
  document.Create(false);
  (void)document.LoadFromString(xml.c_str());
  ThrowIfParserOutOfMemory(document);
  TXmlElement root;
  if (!document.GetRootElement(root)) return;
  TXmlNodeList children;
  root.GetChildren(children);
  for (std::unique_ptr<TXmlNode> child = children.GetNext(); child != nullptr; child = children.GetNext()) {
    TStringEx text;
    child->ToString(text);
    TUnitProductInfo product;
    product.SetXml(text);
    Add(product);
  }
}

void TUnitManufacturerProductMap::Clear() {
  groups.clear();
  index.clear();
  texts.Clear();
  productCount = 0;
  printedCount = 0;
  elementsLength = 0;
  last = TUnitProductView{};
  lastVerbatim = 0;
}
