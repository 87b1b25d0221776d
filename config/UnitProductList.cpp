#include "config/UnitProductList.h"

#include <memory>
#include <optional>

#include "config/ParserMemory.h"
#include "xml/WideXml.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"
#include "xml/XmlStrings.h"

namespace {

std::u16string_view AttributeOf(const WideXmlElement& element, std::u16string_view name) {
  return element.Attribute(name).value_or(std::u16string_view{});
}

// "true"/"false" in any case; anything else, also an absent attribute, 0.
int FlagOf(const WideXmlElement& element, std::u16string_view name) {
  const std::optional<std::u16string_view> value = element.Attribute(name);
  return value && xmlstrings::BoolValue(*value) == 1 ? 1 : 0;
}

}  // namespace

TListedProduct ReadListedProduct(const WideXmlElement& product) {
  TListedProduct listed;
  listed.name = AttributeOf(product, u"Name");
  listed.manufacturer = AttributeOf(product, u"Manufacturer");
  listed.isDefault = FlagOf(product, u"Default");
  listed.discoveryName = AttributeOf(product, u"DiscoveryName");
  listed.supportsIPv6 = FlagOf(product, u"SupportsIPv6");
  return listed;
}

void ForEachListedProduct(const WideXmlElement& root, const std::function<void(const WideXmlElement&)>& visit) {
  for (const WideXmlElement* list = root.FirstChildElement(u"ProductList"); list != nullptr;
       list = list->NextSiblingElement(u"ProductList")) {
    for (const WideXmlElement* product = list->FirstChildElement(u"Product"); product != nullptr;
         product = product->NextSiblingElement(u"Product"))
      visit(*product);
  }
}

bool ReadProductList(const TStringEx& path, TPtrList<TUnitModelInfo>& products) {
  TXmlDocument document;
  document.Create(false);
  if (!document.LoadFromFile(path.c_str())) {
    ThrowIfParserOutOfMemory(document);
    return false;
  }
  TXmlElement root;
  if (!document.GetRootElement(root)) return false;

  bool added = false;
  ForEachListedProduct(*root.GetNode()->ToElement(), [&](const WideXmlElement& product) {
    const TListedProduct listed = ReadListedProduct(product);
    auto record = std::make_unique<TUnitModelInfo>();
    xmlstrings::Assign(record->name, listed.name);
    xmlstrings::Assign(record->manufacturer, listed.manufacturer);
    record->isPreferred = listed.isDefault;
    xmlstrings::Assign(record->discoveryName, listed.discoveryName);
    record->supportsIPv6 = listed.supportsIPv6;
    products.Add(record.release());
    added = true;
  });
  return added;
}
