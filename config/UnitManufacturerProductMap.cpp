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
constexpr std::u16string_view kProductRootName = u"UnitProductInfoXmlConfig";

std::u16string_view ViewOf(const TStringEx& text) { return std::u16string_view(text.c_str()); }

TStringEx StringOf(TUnitProductInfo& product, int id) {
  TStringEx text;
  product.GetString(id, text);
  return text;
}

// Whether a value prints and reads back as exactly itself, so that the map shows it unchanged:
// nothing the printer encodes, and no whitespace the reader would condense (a blank only
// between two other characters, never two in a row, no other whitespace at all).
bool ReadsBackUnchanged(std::u16string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t ch = value[i];
    if (ch >= 0x100) {
      if (IsWideXmlSpace(ch)) return false;
      continue;
    }
    if (ch == u' ') {
      if (i == 0 || i + 1 == value.size() || value[i - 1] == u' ') return false;
      continue;
    }
    if (ch < 0x21 || ch > 0x7E) return false;
    if (ch == u'&' || ch == u'<' || ch == u'>' || ch == u'"' || ch == u'\'') return false;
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

template <class Sink>
void AppendElement(Sink& sink, std::u16string_view name, std::u16string_view encodedText) {
  sink.Append(u"<");
  sink.Append(name);
  if (encodedText.empty()) {
    sink.Append(u" />");
    return;
  }
  sink.Append(u">");
  sink.Append(encodedText);
  sink.Append(u"</");
  sink.Append(name);
  sink.Append(u">");
}

// A value element as the map shows it: the product's own text writes the value encoded between
// a start and an end tag; the map is that text parsed again and printed, which reads the
// encoded value back (condensed, references decoded) and encodes the result once more; an
// empty result prints self-closing.
template <class Sink>
void AppendValueElement(Sink& sink, std::u16string_view name, std::u16string_view value, bool verbatim) {
  if (verbatim) {
    AppendElement(sink, name, value);
    return;
  }
  std::u16string written;
  AppendWideXmlEncoded(written, value);
  std::u16string read;
  AppendWideXmlReadText(read, written);
  std::u16string printed;
  AppendWideXmlEncoded(printed, read);
  AppendElement(sink, name, printed);
}

template <class Sink>
void AppendFlagElement(Sink& sink, std::u16string_view name, bool flag) {
  AppendElement(sink, name, flag ? u"1" : u"0");
}

template <class Sink>
void AppendNumberElement(Sink& sink, std::u16string_view name, UINT number) {
  char16_t digits[10];
  std::size_t start = std::size(digits);
  do {
    digits[--start] = static_cast<char16_t>(u'0' + number % 10);
    number /= 10;
  } while (number != 0);
  AppendElement(sink, name, std::u16string_view(digits + start, std::size(digits) - start));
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

// Cuts `text` at its first zero unit and tells whether the rest prints as it stands.
bool PrepareText(std::u16string& text) {
  const std::size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return ReadsBackUnchanged(text);
}

// One product's element, its values in table order.
template <class Sink>
void AppendProduct(Sink& sink, const TUnitProductValues& product, unsigned verbatim) {
  sink.Append(u"<");
  sink.Append(kProductRootName);
  sink.Append(u">");
  AppendValueElement(sink, u"Manufacturer", product.manufacturer, (verbatim & kManufacturerBit) != 0);
  AppendValueElement(sink, u"ProductName", product.productName, (verbatim & kProductNameBit) != 0);
  AppendValueElement(sink, u"Description", product.description, (verbatim & kDescriptionBit) != 0);
  AppendValueElement(sink, u"Integration", product.integration, (verbatim & kIntegrationBit) != 0);
  AppendValueElement(sink, u"ConfigFile", product.configFile, (verbatim & kConfigFileBit) != 0);
  AppendNumberElement(sink, u"ExtensionId", product.extensionId);
  AppendFlagElement(sink, u"SupportsManualAdd", product.supportsManualAdd);
  AppendFlagElement(sink, u"SupportsBrevantaAdd", product.supportsBrevantaAdd);
  AppendFlagElement(sink, u"IsDefaultProduct", product.isDefaultProduct);
  AppendValueElement(sink, u"DiscoveryName", product.discoveryName, (verbatim & kDiscoveryNameBit) != 0);
  AppendFlagElement(sink, u"SupportsIPv6", product.supportsIPv6);
  sink.Append(u"</");
  sink.Append(kProductRootName);
  sink.Append(u">");
}

TUnitProductInfo ProductOf(const TUnitProductValues& values) {
  return TUnitProductInfo(values.manufacturer.c_str(), values.productName.c_str(), values.configFile.c_str(),
                          values.description.c_str(), values.integration.c_str(), values.extensionId,
                          values.supportsManualAdd, values.supportsBrevantaAdd, values.isDefaultProduct,
                          values.discoveryName.c_str(), values.supportsIPv6);
}

}  // namespace

TUnitManufacturerProductMap::TUnitManufacturerProductMap(const TUnitManufacturerProductMap& other) {
  // Entry by entry, so that every index names its own map's products.
  for (const auto& [key, group] : other.groups) {
    for (const Entry& entry : group.products) {
      Entry copy{entry.values, entry.object ? std::make_unique<ObjectForm>(*entry.object) : nullptr, entry.verbatim};
      AddEntry(std::move(copy));
    }
  }
}

TUnitManufacturerProductMap& TUnitManufacturerProductMap::operator=(const TUnitManufacturerProductMap& other) {
  if (this == &other) return *this;
  TUnitManufacturerProductMap copy(other);
  Swap(copy);
  return *this;
}

TUnitManufacturerProductMap::~TUnitManufacturerProductMap() = default;

void TUnitManufacturerProductMap::Swap(TUnitManufacturerProductMap& other) noexcept {
  // The map nodes, and with them the groups and their products, keep their addresses.
  groups.swap(other.groups);
  std::swap(productCount, other.productCount);
}

bool TUnitManufacturerProductMap::AddEntry(Entry&& entry) {
  auto [position, inserted] = groups.try_emplace(entry.values.manufacturer);
  Group& group = position->second;
  const std::size_t hash = std::hash<std::u16string_view>{}(entry.values.productName);
  if (!inserted && group.byName.contains(NameKey{entry.values.productName, hash})) return false;
  // A failure part-way (out of memory) leaves the map as it was: the index never names a
  // product that is not there, and no manufacturer is left without products.
  try {
    group.products.push_back(std::move(entry));
    try {
      group.byName.emplace(NameKey{group.products.back().values.productName, hash}, group.products.size() - 1);
    } catch (...) {
      group.products.pop_back();
      throw;
    }
  } catch (...) {
    if (inserted) groups.erase(position);
    throw;
  }
  ++productCount;
  return true;
}

bool TUnitManufacturerProductMap::Add(TUnitProductValues&& product) {
  unsigned verbatim = 0;
  if (PrepareText(product.manufacturer)) verbatim |= kManufacturerBit;
  if (PrepareText(product.productName)) verbatim |= kProductNameBit;
  if (PrepareText(product.description)) verbatim |= kDescriptionBit;
  if (PrepareText(product.integration)) verbatim |= kIntegrationBit;
  if (PrepareText(product.configFile)) verbatim |= kConfigFileBit;
  if (PrepareText(product.discoveryName)) verbatim |= kDiscoveryNameBit;
  return AddEntry(Entry{std::move(product), nullptr, verbatim});
}

void TUnitManufacturerProductMap::Add(const TUnitProductInfo& product) {
  // The copy is read instead of the caller's object, whose text may not have been parsed yet.
  TUnitProductInfo copy(product);
  Entry entry;
  entry.values.manufacturer = ViewOf(StringOf(copy, TUnitProductInfo::Manufacturer));
  entry.values.productName = ViewOf(StringOf(copy, TUnitProductInfo::ProductName));
  UINT extensionId = 0;
  copy.GetUInt(TUnitProductInfo::ExtensionId, extensionId);
  entry.values.extensionId = extensionId;

  // A duplicate is dropped before its element is printed.
  auto group = groups.find(entry.values.manufacturer);
  if (group != groups.end() &&
      group->second.byName.contains(
          NameKey{entry.values.productName, std::hash<std::u16string_view>{}(entry.values.productName)}))
    return;

  // The element the product contributes: its text parsed, the root element printed.
  auto form = std::make_unique<ObjectForm>();
  form->xml = copy.GetXml();
  WideXmlDocument scratch;
  ThrowIfParserOutOfMemory(scratch.Parse(form->xml.c_str()));
  if (const WideXmlElement* root = scratch.RootElement(); root != nullptr) {
    root->PrintCompact(form->element);
    form->hasElement = true;
  }
  entry.object = std::move(form);
  AddEntry(std::move(entry));
}

bool TUnitManufacturerProductMap::Find(const TStringEx& manufacturer, const TStringEx& productName,
                                       TUnitProductInfo& out) {
  auto group = groups.find(std::u16string(ViewOf(manufacturer)));
  if (group == groups.end()) return false;
  const std::u16string_view name = ViewOf(productName);
  auto found = group->second.byName.find(NameKey{name, std::hash<std::u16string_view>{}(name)});
  if (found == group->second.byName.end()) return false;
  const Entry& entry = group->second.products[found->second];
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
      manufacturer = entry.values.manufacturer.c_str();
      productName = entry.values.productName.c_str();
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
  LengthSink sink;
  PrintTo(sink);
  return sink.length;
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
  productCount = 0;
}
