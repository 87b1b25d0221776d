/*
 * Parses a unit specification file and turns its Product elements into records on the caller's
 * list. ReadProductList loads the document, ForEachListedProduct walks it, and ReadListedProduct
 * takes out the attributes as views, which stay usable only while that document lives.
 */
#include "config/UnitProductList.h"

#include <memory>

#include "config/ListAttributes.h"
#include "config/ParserMemory.h"
#include "config/WholeListAppend.h"
#include "xml/WideXml.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"
#include "xml/XmlStrings.h"

TListedProduct ReadListedProduct(const WideXmlElement& product) {
  TListedProduct listed;
  listed.name = ListAttributeText(product, u"Name");
  listed.manufacturer = ListAttributeText(product, u"Manufacturer");
  listed.isDefault = ListAttributeFlag(product, u"Default");
  listed.discoveryName = ListAttributeText(product, u"DiscoveryName");
  listed.supportsIPv6 = ListAttributeFlag(product, u"SupportsIPv6");
  return listed;
}

void ForEachListedProduct(const WideXmlElement& root, const std::function<void(const WideXmlElement&)>& visit) {
  // Only direct children are followed: two lists of two and one products give three visits, while
  // a Product directly under the root gives none.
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
    // Running out of memory leaves as an exception here, so false is left for a file that is
    // missing or malformed.
    ThrowIfParserOutOfMemory(document);
    return false;
  }
  TXmlElement root;
  if (!document.GetRootElement(root)) return false;

  TPtrList<TUnitModelInfo> read;
  ForEachListedProduct(*root.GetNode()->ToElement(), [&](const WideXmlElement& product) {
    const TListedProduct listed = ReadListedProduct(product);
    auto record = std::make_unique<TUnitModelInfo>();
    xmlstrings::Assign(record->name, listed.name);
    xmlstrings::Assign(record->manufacturer, listed.manufacturer);
    record->isPreferred = listed.isDefault;
    xmlstrings::Assign(record->discoveryName, listed.discoveryName);
    record->supportsIPv6 = listed.supportsIPv6;
    // Add deletes the record itself when it throws, so the unique_ptr must let go first.
    read.Add(record.release());
  });
  // Taken before the append, which empties the local list on success.
  const bool added = !read.empty();
  AppendWholeList(products, read);
  return added;
}
