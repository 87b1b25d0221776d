#include "config/XmlConfig.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/StreamParam.h"
#include "foundation/Streamer.h"
#include "config/InstallationFile.h"
#include "config/ParserMemory.h"
#include "platform/ComError.h"
#include "xml/WideXml.h"

namespace {

TStringEx ToStringEx(const std::u16string& text) {
  return TStringEx(text.c_str(), static_cast<int>(text.size()));
}

// The text an extra element carries: the compact form of every child node of the element,
// one after the other ("" for an element without children). Keeping every child, and not only
// the first, lets an element with mixed or repeated content survive a rebuild whole.
TStringEx ExtraContentOf(const WideXmlElement& element) {
  std::u16string content;
  for (const WideXmlNode* child = element.FirstChild(); child != nullptr; child = child->NextSibling())
    child->PrintCompact(content);
  return ToStringEx(content);
}

// Rebuilds an extra element's content from its stored text. The text is compact XML (its
// characters already encoded), so it is read back as the content of an element rather than
// as a document: plain text then keeps its decoded characters, and several nodes all return.
// An empty text gives one empty text child, so the element prints with an end tag, as an
// empty table value does.
void AppendExtraContent(WideXmlElement& element, const TStringEx& text) {
  if (text.IsEmpty()) {
    element.LinkEndChild(new WideXmlText(u""));
    return;
  }
  std::u16string wrapped = u"<e>";
  wrapped += text.View();
  wrapped += u"</e>";
  WideXmlDocument scratch;
  const WideXmlParseResult parsed = scratch.Parse(std::u16string_view(wrapped));
  ThrowIfParserOutOfMemory(parsed);
  const WideXmlElement* holder = parsed.Succeeded() ? scratch.RootElement() : nullptr;
  if (holder == nullptr) {
    // Text that cannot be read back as content is carried as it stands.
    element.LinkEndChild(new WideXmlText(text.View()));
    return;
  }
  for (const WideXmlNode* child = holder->FirstChild(); child != nullptr; child = child->NextSibling())
    element.InsertEndChild(*child);
}

}  // namespace

TXmlConfig::TXmlConfig(const TXmlConfigTag* tags, int tagCount, const TStringEx& rootName)
    : tags(tags), tagCount(tagCount), rootName(rootName) {}

TXmlConfig::TXmlConfig(const TXmlConfig& other)
    : tags(other.tags),
      tagCount(other.tagCount),
      rootName(other.rootName),
      xml(other.xml),
      valuesModified(other.valuesModified),
      xmlModified(other.xmlModified) {
  values.Assign(other.values);
}

TXmlConfig::TXmlConfig(TXmlConfig&& other)
    : tags(other.tags),
      tagCount(other.tagCount),
      rootName(other.rootName),
      xml(std::move(other.xml)),
      valuesModified(other.valuesModified),
      xmlModified(other.xmlModified) {
  values.swap(other.values);
  extras.swap(other.extras);
  parsed = std::move(other.parsed);
  other.xml.Empty();
  other.valuesModified = false;
  other.xmlModified = true;
}

TXmlConfig& TXmlConfig::operator=(const TXmlConfig& other) {
  if (this == &other) return *this;
  // Building the other side's cached text changes no value it holds, only its cache.
  StoreXml(const_cast<TXmlConfig&>(other).GetXml());
  return *this;
}

TXmlConfig::~TXmlConfig() {
  extras.Clear();
  values.Clear();
}

const WideXmlDocument& TXmlConfig::Parsed() {
  if (!parsed) {
    auto document = std::make_unique<WideXmlDocument>();
    ThrowIfParserOutOfMemory(document->Parse(xml.View()));
    parsed = std::move(document);
  }
  return *parsed;
}

const WideXmlElement* TXmlConfig::ParsedRoot() {
  const WideXmlDocument& document = Parsed();
  return document.Error() ? nullptr : document.RootElement();
}

bool TXmlConfig::ReadTextValue(int id, TXmlConfigData& value) {
  for (int row = 0; HasTable() && row < tagCount; ++row) {
    const TXmlConfigTag& tag = tags[row];
    if (tag.id != id) continue;
    TXmlConfigData read(tag.defaultValue);
    if (const WideXmlElement* root = ParsedRoot(); root != nullptr) ReadXmlConfigTag(*root, tag, read);
    value = read;
    return true;
  }
  return false;
}

void TXmlConfig::TextChanged() { parsed.reset(); }

bool TXmlConfig::SetXml(const TStringEx& text) { return StoreXml(text); }

const TStringEx& TXmlConfig::GetXml() { return BuildXml(); }

bool TXmlConfig::StoreXml(const TStringEx& text) {
  TextChanged();
  xml = text;
  valuesModified = false;
  xmlModified = true;
  return true;
}

bool TXmlConfig::Serialize(TStreamer& stream, bool storing) {
  if (storing) {
    TStringEx text = GetXml();
    TStreamParamStr param(text);
    stream.Write(param);
    return true;
  }
  TStringEx text;
  TStreamParamStr param(text);
  stream.Read(param);
  StoreXml(text);
  return true;
}

void TXmlConfig::InitDefaults() {
  // The new values are made aside and swapped in, so that running out of memory half-way
  // leaves the object as it was.
  TPtrMap<int, TXmlConfigData> defaults;
  for (int row = 0; HasTable() && row < tagCount; ++row) {
    const TXmlConfigTag& tag = tags[row];
    auto value = std::make_unique<TXmlConfigData>(tag.defaultValue);
    if (tag.omitIfDefault) value->SetDefault(true);
    // A repeated id keeps the first row's value.
    if (defaults.Insert(tag.id, value.get())) value.release();
  }
  SetValuesModified(true);
  SetXmlModified(false);
  extras.Clear();
  values.swap(defaults);
}

void TXmlConfig::Sync(bool buildIfEmpty) {
  if (!IsXmlModified()) return;
  try {
    SyncFromXml(buildIfEmpty);
  } catch (...) {
    // Out of memory part-way: the text stays the newer side, so the next access reads it again.
    SetXmlModified(true);
    throw;
  }
}

void TXmlConfig::SyncFromXml(bool buildIfEmpty) {
  bool defaultsLoaded = false;
  if (values.empty()) {
    InitDefaults();
    defaultsLoaded = true;
  }
  if (!HasTable()) return;
  if (xml.IsEmpty() && buildIfEmpty) BuildXml();
  if (xml.IsEmpty()) {
    if (!defaultsLoaded) InitDefaults();
    return;
  }
  // A text that does not parse changes nothing more: an object in use keeps xmlModified set
  // and tries again at its next access; a new object has just fallen back to the defaults.
  if (!ReadValuesFromXml()) return;
  SetXmlModified(false);
}

bool TXmlConfig::ReadValuesFromXml() {
  const WideXmlDocument& document = Parsed();
  if (document.Error()) return false;
  const WideXmlElement* root = document.RootElement();
  // Any root name is accepted: documents are told apart by their content, not their root.
  if (root == nullptr) return false;

  // Each row takes the first element of its name that no earlier row took.
  std::vector<const WideXmlElement*> taken;
  for (int row = 0; row < tagCount; ++row) {
    const TXmlConfigTag& tag = tags[row];
    TXmlConfigData* value = values.Find(tag.id);
    if (value == nullptr) continue;
    const WideXmlElement* element = root->FirstChildElement(tag.name.View());
    while (element != nullptr && std::find(taken.begin(), taken.end(), element) != taken.end())
      element = element->NextSiblingElement(tag.name.View());
    ReadXmlConfigElement(element, tag, *value);
    if (element != nullptr) taken.push_back(element);
  }

  // What remains are the elements this class has no row for: carried as text in the extras,
  // replacing an entry of the same name. Comments and other nodes between them are skipped.
  for (const WideXmlElement* element = root->FirstChildElement(); element != nullptr;
       element = element->NextSiblingElement()) {
    if (std::find(taken.begin(), taken.end(), element) != taken.end()) continue;
    TStringEx name = ToStringEx(element->Value());
    auto extra = std::make_unique<TXmlConfigData>(ExtraContentOf(*element));
    extras.Remove(name);
    if (extras.Insert(name, extra.get())) extra.release();
  }
  // The values and extras hold all the object needs of the text: its tree goes, so that an
  // object kept in use (a list of drivers) does not hold one.
  parsed.reset();
  return true;
}

const TStringEx& TXmlConfig::BuildXml() {
  if (!IsValuesModified() || !HasTable()) return xml;
  Sync(false);

  WideXmlDocument document;
  auto* root = static_cast<WideXmlElement*>(document.LinkEndChild(new WideXmlElement(rootName.View())));
  for (int row = 0; row < tagCount; ++row) {
    const TXmlConfigTag& tag = tags[row];
    const TXmlConfigData* value = values.Find(tag.id);
    if (value == nullptr) continue;
    if (tag.omitIfDefault && value->IsDefault()) continue;
    TStringEx text;
    if (!value->ToString(text)) continue;
    // An empty text still gets its text child, so the element prints with an end tag.
    WideXmlNode* element = root->LinkEndChild(new WideXmlElement(tag.name.View()));
    element->LinkEndChild(new WideXmlText(text.View()));
  }
  for (const auto& [name, value] : extras) {
    TStringEx text;
    if (name.IsEmpty() || value == nullptr || !value->ToString(text)) continue;
    auto* element = static_cast<WideXmlElement*>(root->LinkEndChild(new WideXmlElement(name.View())));
    AppendExtraContent(*element, text);
  }

  std::u16string printed;
  document.PrintCompact(printed);
  TextChanged();
  xml = ToStringEx(printed);
  SetValuesModified(false);
  return xml;
}

TXmlConfigData* TXmlConfig::FindValue(int id) {
  Sync(true);
  return values.Find(id);
}

TXmlConfigData* TXmlConfig::PrepareSet(int id) {
  Sync(true);
  TXmlConfigData* value = values.Find(id);
  if (value == nullptr) return nullptr;
  value->SetDefault(false);
  SetValuesModified(true);
  return value;
}

// The getter and the setter of one kind of value: the getter answers only a value of that kind.
#define EXTINFO_XML_CONFIG_ACCESSORS(Kind, Out, In, code) \
  bool TXmlConfig::Get##Kind(int id, Out& out) { \
    const TXmlConfigData* value = FindValue(id); \
    if (value == nullptr || value->GetType() != (code)) return false; \
    out = value->Get##Kind(); \
    return true; \
  } \
  void TXmlConfig::Set##Kind(int id, In given) { \
    if (TXmlConfigData* value = PrepareSet(id)) value->Set##Kind(given); \
  }

EXTINFO_XML_CONFIG_ACCESSORS(Int, INT, INT, XmlConfigInt)
EXTINFO_XML_CONFIG_ACCESSORS(UInt, UINT, UINT, XmlConfigUInt)
EXTINFO_XML_CONFIG_ACCESSORS(Bool, bool, bool, XmlConfigBool)
EXTINFO_XML_CONFIG_ACCESSORS(String, TStringEx, const TStringEx&, XmlConfigString)
EXTINFO_XML_CONFIG_ACCESSORS(Guid, GUID, const GUID&, XmlConfigGuid)
EXTINFO_XML_CONFIG_ACCESSORS(Double, double, double, XmlConfigDouble)

#undef EXTINFO_XML_CONFIG_ACCESSORS

bool TXmlConfig::GetGuid(int id, TGuidEx& out) {
  GUID guid = GUID_NULL;
  if (!GetGuid(id, guid)) return false;
  out = guid;
  return true;
}

void TXmlConfig::SetDouble(int id, double number, int precision) {
  if (TXmlConfigData* value = PrepareSet(id)) {
    value->SetDouble(number);
    value->SetPrecision(precision);
  }
}

WideXmlElement* ReadXmlConfigTag(const WideXmlElement& root, const TXmlConfigTag& tag, TXmlConfigData& value) {
  WideXmlElement* element = root.FirstChildElement(tag.name.View());
  ReadXmlConfigElement(element, tag, value);
  return element;
}

void ReadXmlConfigElement(const WideXmlElement* element, const TXmlConfigTag& tag, TXmlConfigData& value) {
  if (element == nullptr) {
    value.Assign(tag.defaultValue);
    if (tag.omitIfDefault) value.SetDefault(true);
    return;
  }
  if (const WideXmlNode* first = element->FirstChild(); first != nullptr) {
    value.SetFromString(TStringEx(first->Value().data(), static_cast<int>(first->Value().size())), tag.type);
  } else if (tag.type == XmlConfigString) {
    // An empty element is an empty string; for any other kind it says nothing.
    value.SetFromString(TStringEx(), XmlConfigString);
  }
}

bool LoadXmlConfigFile(const TStringEx& path, TXmlConfig& config) {
  TStringEx text;
  if (!ReadXmlConfigFileText(path, text)) return false;
  return config.SetXml(text);
}

bool ReadXmlConfigFileText(const TStringEx& path, TStringEx& text) {
  std::vector<unsigned char> bytes;
  try {
    if (!ReadInstallationFile(path, bytes)) return false;
    // The text ends at the first zero byte: a terminator after the bytes bounds the conversion.
    bytes.push_back(0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const char* const data = reinterpret_cast<const char*>(bytes.data());
  // Text in ASCII reads the same in every ANSI code page: it is widened unit by unit straight
  // into the string's buffer, in one pass that also tells whether every byte was ASCII, which
  // spares the code-page conversion for the common file.
  const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(std::memchr(data, 0, bytes.size())) - data);
  if (length == 0) {
    text = TStringEx();
    return true;
  }
  TStringEx wide;
  wide.Allocate(static_cast<DWORD>(length) + 1);
  WCHAR* out = wide.GetBuffer();
  unsigned char high = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    high |= byte;
    out[i] = byte;
  }
  out[length] = 0;
  if (high < 0x80) {
    text = std::move(wide);
    return true;
  }
  try {
    text = TStringEx(data);
  } catch (const _com_error&) {
    // Bytes the code page cannot convert: the file is unreadable as a document.
    return false;
  }
  return true;
}
